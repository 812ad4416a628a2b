#pragma once
// The DOCX export route.

#include "base/http/message.hpp"
#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

// POST /docx/render: the note exported on the blocking pool; DocxError answers 400, as does a
// failed export task (code "join").
base::http::Response docx_render(const Call& call);

}  // namespace vnkn_serve::httpd

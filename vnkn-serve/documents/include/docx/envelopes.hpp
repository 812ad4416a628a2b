#pragma once
// The success envelopes of the DOCX export routes, each declared once by its name and the record
// its `data` holds.

#include "docx/records.hpp"
#include "envelopes/named_envelopes.hpp"

namespace vnkn_serve::httpd {

using OkDocxRender = Ok<"OkDocxRender", docx::DocxRenderOut>;

}  // namespace vnkn_serve::httpd

#pragma once
// The success envelopes of the Markdown rendering routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "render/records.hpp"

namespace vnkn_serve::httpd {

using OkRenderMarkdown = Ok<"OkRenderMarkdown", md::render::RenderMarkdownOut>;

}  // namespace vnkn_serve::httpd

#pragma once
// The answer of the editor preview render.

#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::md::render {

struct RenderMarkdownOut {
    std::string html;
    // The unit of the offsets in `data-sp`: "utf16".
    std::string span_encoding;
    // SipHash-1-3 of the rendered text, lower-case hex.
    std::string contents_hash;
};

const base::json::form::Record<RenderMarkdownOut>& form_record(std::type_identity<RenderMarkdownOut>);

}  // namespace vnkn_serve::md::render

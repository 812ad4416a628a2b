#pragma once

#include <string>

#include "base/json/reader.hpp"
#include "vexa/context.hpp"
#include "vexa/vexa.hpp"

namespace tpls_test {

// Renders `text` on `engine` with a context read from JSON; the output, or "ERR: " and the
// error chain joined by " | ".
inline std::string render(::vexa::Vexa& engine, const std::string& text, const std::string& context_json = "{}") {
    auto ctx = ::vexa::Context::from_value(*base::json::parse(context_json));
    auto out = engine.render_str(text, *ctx);
    if (out) return *out;
    std::string joined = "ERR: ";
    auto texts = out.error().chain_texts();
    // The render's own outer layer names the one-off template.
    if (!texts.empty() && texts.front().starts_with("Failed to render")) texts.erase(texts.begin());
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? " | " : "") + texts[i];
    return joined;
}

}  // namespace tpls_test

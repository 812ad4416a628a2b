#pragma once
// Highlighting on the engine held by a publishing engine, made on first use from the site's work
// folder: the document step of the content pipeline and the block highlighter of the include macro.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::code_highlight {

class CodeHighlightEngine;

// The publishing engine's highlighter; syntax packages are cached under its site's work folder
// (none are fetched for a site without one).
std::shared_ptr<CodeHighlightEngine> code_highlight_engine_of(const render::RenderSite& engine);

// Rewrites the document's eligible code blocks; always succeeds.
base::Result<void> process_code_highlight_on_doc(base::html::Dom& doc, const render::RenderSite& engine);

// The block's markup without a wrapping element; none when no grammar answers or highlighting failed.
std::optional<std::string> highlight_code_block_inner(const render::RenderSite& engine,
                                                      std::optional<std::string_view> language, std::string_view code);

}  // namespace vantle_publish_core::render::code_highlight

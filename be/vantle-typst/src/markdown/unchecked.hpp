#pragma once
// The conversion of a note up to its formatted Typst text, which is not parsed again: a text the
// formatter refuses fails here with its syntax errors ("Typst source error: …"), and the check of
// the formatted text is left to the caller.

#include "vantle_typst/markdown.hpp"

namespace vantle_typst::markdown::detail {

base::Result<MarkdownToTypstOutput> markdown_to_unchecked_typst(engine::Engine& engine, std::string_view markdown,
                                                                const options::PdfRenderOptions& options);

}  // namespace vantle_typst::markdown::detail

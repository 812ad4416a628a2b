#pragma once
// The parser switches of every note parse.

#include "md_parser/options.hpp"

namespace vantle_markdown {

// Tables, older footnotes, strikethrough, task lists, heading attributes, "---" and "+++"
// metadata blocks, math, alerts, definition lists, superscript, subscript and wiki links;
// no smart punctuation.
md_parser::Options note_extension_options() noexcept;

}  // namespace vantle_markdown

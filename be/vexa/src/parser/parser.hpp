#pragma once
// The template parser's entry: template text to syntax tree.

#include <string_view>

#include "base/err/error.hpp"
#include "parser/ast.hpp"
#include "parser/grammar.hpp"

namespace vexa::parser {

// Parses one whole template into its nodes in source order. A text the grammar rejects fails
// with the parse-error message (six lines: position, the line with a marker, the reason); an
// integer literal outside the 64-bit range fails with "Integer out of bounds: `{}`". Parsing
// is all-or-nothing. Whitespace control is not applied here (see `remove_whitespace`).
base::Result<ast::Body> parse(std::string_view text, const GrammarOptions& options = {});

}  // namespace vexa::parser

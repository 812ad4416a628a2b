#pragma once
// Whitespace control: applies the "-" marks of the tags to the text around them.

#include <optional>

#include "parser/ast.hpp"

namespace vexa::parser::whitespace {

// Trims the texts that touch a marked side of a tag (Unicode White_Space), dropping texts
// that become empty, and trims raw blocks from their own marks; recurses into every body.
// `body_flags` are the marks of the tags enclosing `nodes`: `left` trims the start of the
// first text, `right` the end of the last one.
ast::Body remove_whitespace(ast::Body nodes, std::optional<ast::WS> body_flags = std::nullopt);

}  // namespace vexa::parser::whitespace

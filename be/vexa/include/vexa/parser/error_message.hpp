#pragma once
// The human-readable message of a grammar failure.

#include <string>
#include <string_view>

#include "vexa/parser/grammar.hpp"

namespace vexa::parser {

// Six lines: " --> line:column", the source line with a "^---" marker under the column, and
// the reason ("expected ...", "unexpected ...; expected ...", "unknown parsing error").
std::string parse_error_message(std::string_view text, const GrammarFailure& failure);

}  // namespace vexa::parser

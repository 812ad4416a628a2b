#pragma once
// The human-readable message of a grammar failure.

#include <string>
#include <string_view>

#include "parser/grammar.hpp"

namespace vexa::parser {

// Six lines: " --> line:column", the source line with a "^---" marker under the column, and
// the reason ("expected ...", "unexpected ...; expected ...", "unknown parsing error").
std::string parse_error_message(std::string_view text, const GrammarFailure& failure);

// The same layout with a reason of the caller's.
std::string error_message_at(std::string_view text, std::size_t position, std::string_view reason);

}  // namespace vexa::parser

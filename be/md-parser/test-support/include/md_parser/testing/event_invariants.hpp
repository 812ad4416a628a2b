#pragma once
// Invariants of a parser's events and reference definitions, shared by the tests and the fuzzer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "md_parser/event.hpp"
#include "md_parser/parser.hpp"

namespace md_parser::testing {

// Takes every event of `parser`, made over `source`, and checks that each range lies inside the
// source and, when the source is valid UTF-8, on character boundaries; that every start and every
// leaf lies inside its parent and every end matches its start in kind and range; that nothing is left open; and that
// the number of events stays bounded by the source size. The ranges of the reference definitions
// are checked like those of the events. `visit`, when set, sees every event first.
// Answers the first violation found, worded for a failure message, or nothing.
std::optional<std::string> find_invariant_violation(Parser& parser, std::string_view source,
                                                    const std::function<void(const Event&)>& visit = {});

}  // namespace md_parser::testing

#pragma once
// Sets of tag kinds as bits, for telling an event's kind with one test.

#include <cstdint>

#include "md_parser/event.hpp"

namespace vantle_markdown {

// One bit for each tag kind.
constexpr std::uint32_t tag_bit(md_parser::TagKind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }

}  // namespace vantle_markdown

#pragma once
// Named and numeric character references.

#include <cstddef>
#include <string>
#include <string_view>

namespace md_parser::detail {

struct NamedEntity {
    const char* name;
    const char* value;
};

extern const NamedEntity kNamedEntities[];
extern const std::size_t kNamedEntityCount;

// The replacement of a named reference (name without "&" and ";"), or an empty view.
std::string_view lookup_named_entity(std::string_view name);

// Scans a character reference at the start of `text` ("&...;"). Returns its length and
// appends its decoded UTF-8 text to `out`; 0 when `text` does not start with one.
std::size_t scan_entity(std::string_view text, std::string& out);

}  // namespace md_parser::detail

#pragma once
// How deep a TOML text nests its tables, measured before the reader builds them: the reader
// recurses once per level, so a header such as [a.a.a...] with tens of thousands of parts
// would overflow the stack.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tpls::vexa {

struct TomlPosition {
    std::size_t line = 1;    // from 1
    std::size_t column = 1;  // from 1, in characters
};

// Levels are the parts of a table header, the parts of a dotted key added to the table it is
// written in, and each inline table or array. Gives where the text first goes deeper than
// `limit`, or nothing. Text the reader would refuse is measured as far as it reads like TOML.
std::optional<TomlPosition> toml_too_deep(std::string_view text, std::size_t limit);

}  // namespace tpls::vexa

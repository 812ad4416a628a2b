#pragma once
// The extension of a file name as the file routes understand it.

#include <optional>
#include <string_view>

namespace vnkn_serve::fs::detail {

// The text after the last "." of `name`, when that "." is not the name's first character:
// "a.md" gives "md", "a." gives "", ".md" and "md" give none.
inline std::optional<std::string_view> file_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace vnkn_serve::fs::detail

#pragma once
// Scanning raw HTML tags.

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantle_markdown {

// Position of the first ">" at or after `from` outside single or double quotes.
std::optional<std::size_t> find_tag_end(std::string_view html, std::size_t from);

// Whether the text begins like an opening tag: "<", an ASCII letter, at least 3 bytes.
bool starts_with_open_tag(std::string_view html);

}  // namespace vantle_markdown

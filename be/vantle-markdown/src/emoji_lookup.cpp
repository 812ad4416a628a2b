#include <algorithm>

#include "emoji_table.hpp"

namespace vantle_markdown::emoji {

std::optional<std::string_view> lookup(std::string_view name) {
    auto it = std::lower_bound(shortcodes.begin(), shortcodes.end(), name,
                               [](const Shortcode& s, std::string_view n) { return s.name < n; });
    if (it == shortcodes.end() || it->name != name) return std::nullopt;
    return it->emoji;
}

}  // namespace vantle_markdown::emoji

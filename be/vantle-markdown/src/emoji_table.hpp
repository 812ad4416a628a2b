#pragma once
// The emoji shortcode table, sorted by name (bytewise).

#include <array>
#include <optional>
#include <string_view>

namespace vantle_markdown::emoji {

struct Shortcode {
    std::string_view name;
    std::string_view emoji;
};

extern const std::array<Shortcode, 1913> shortcodes;

// The emoji of an exact (case-sensitive) shortcode name.
std::optional<std::string_view> lookup(std::string_view name);

}  // namespace vantle_markdown::emoji

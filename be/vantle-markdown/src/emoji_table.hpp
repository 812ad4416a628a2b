#pragma once
// The emoji shortcode table, sorted by name (bytewise), and its index by a hash of the name,
// both made at compile time.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantle_markdown::emoji {

struct Shortcode {
    std::string_view name;
    std::string_view emoji;
};

extern const std::array<Shortcode, 1913> shortcodes;

// FNV-1a over the name's bytes: the same at compile time and at run time.
constexpr std::uint32_t shortcode_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Open addressing with linear probing: a slot holds one more than the index of a name in
// `shortcodes`, or 0 when empty. Twice as many slots as names keep the probes short.
inline constexpr std::size_t shortcode_slot_count = 4096;
using ShortcodeSlots = std::array<std::uint16_t, shortcode_slot_count>;

template <std::size_t N>
constexpr ShortcodeSlots make_shortcode_slots(const std::array<Shortcode, N>& table) {
    static_assert(N < shortcode_slot_count / 2 && N < UINT16_MAX);
    ShortcodeSlots slots{};
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t at = shortcode_hash(table[i].name) % shortcode_slot_count;
        while (slots[at] != 0) at = (at + 1) % shortcode_slot_count;
        slots[at] = static_cast<std::uint16_t>(i + 1);
    }
    return slots;
}

extern const ShortcodeSlots shortcode_slots;

// The emoji of an exact (case-sensitive) shortcode name.
std::optional<std::string_view> lookup(std::string_view name);

}  // namespace vantle_markdown::emoji

#pragma once
// Word-at-a-time test for the bytes that end a plain run inside a JSON string.

#include <cstdint>
#include <cstring>

namespace base::json::detail {

inline constexpr std::uint64_t byte_ones = 0x0101010101010101ull;
inline constexpr std::uint64_t byte_highs = 0x8080808080808080ull;

inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether any of the eight bytes is a control character, '"' or '\\'.
inline bool word_has_special(std::uint64_t w) {
    auto has_zero = [](std::uint64_t v) { return (v - byte_ones) & ~v & byte_highs; };
    std::uint64_t below_space = (w - byte_ones * 0x20) & ~w & byte_highs;
    return (has_zero(w ^ (byte_ones * '"')) | has_zero(w ^ (byte_ones * '\\')) | below_space) != 0;
}

inline bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace base::json::detail

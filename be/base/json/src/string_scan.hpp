#pragma once
// Word-at-a-time test for the bytes that end a plain run inside a JSON string.

#include <bit>
#include <cstddef>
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

// The high bit of each of the eight bytes that is a control character, '"' or '\\'; bytes above
// the first such byte may be marked too (a borrow runs up from it), the first one is exact.
inline std::uint64_t special_marks(std::uint64_t w) {
    auto has_zero = [](std::uint64_t v) { return (v - byte_ones) & ~v & byte_highs; };
    std::uint64_t below_space = (w - byte_ones * 0x20) & ~w & byte_highs;
    return has_zero(w ^ (byte_ones * '"')) | has_zero(w ^ (byte_ones * '\\')) | below_space;
}

// Whether any of the eight bytes is a control character, '"' or '\\'.
inline bool word_has_special(std::uint64_t w) { return special_marks(w) != 0; }

inline bool is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// How many of the word's bytes, in memory order, come before its first special byte; 8 when it
// has none.
inline std::size_t plain_prefix(std::uint64_t w) {
    const std::uint64_t marks = special_marks(w);
    if (marks == 0) return 8;
    if constexpr (std::endian::native == std::endian::little) {
        // A borrow runs towards the later bytes, so the earliest mark is a special byte.
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        unsigned char bytes[8];
        std::memcpy(bytes, &w, sizeof w);
        std::size_t n = 0;
        while (!is_special(bytes[n])) ++n;
        return n;
    }
}

// The word with only its first `n` bytes (n < 8), in memory order, kept.
inline std::uint64_t first_bytes(std::uint64_t w, std::size_t n) {
    if (n == 0) return 0;
    if constexpr (std::endian::native == std::endian::little) {
        return w & (~0ull >> (64 - 8 * n));
    } else {
        return w & (~0ull << (64 - 8 * n));
    }
}

}  // namespace base::json::detail

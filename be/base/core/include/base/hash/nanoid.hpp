#pragma once
// Random ids by the nanoid construction: random bytes masked to the alphabet's
// power-of-two range, values outside the alphabet discarded, so every character is
// equally likely.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::hash {

inline constexpr std::string_view nanoid_default_alphabet =
    "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::size_t nanoid_default_size = 21;

// `alphabet` holds 1 to 256 single-byte characters; an empty alphabet gives an empty id.
// Random bytes come from the operating system's entropy source, drawn in batches of
// size * 8 / 5 bytes (at least one).
std::string nanoid(std::size_t size = nanoid_default_size, std::string_view alphabet = nanoid_default_alphabet);

// Fills `out` with bytes from the operating system's entropy source.
void random_bytes(void* out, std::size_t size);

}  // namespace base::hash

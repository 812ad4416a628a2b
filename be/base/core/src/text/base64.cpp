/*
 * Converts between bytes and padded base64. Both directions rest on ALPHABET: the encoder indexes
 * it, and the decoder looks characters up in a reverse table built from it at compile time.
 * Decoding is strict about length, characters, padding and spare bits, so a given byte string has
 * exactly one text that decodes to it.
 */
#include "base/text/base64.hpp"

#include <array>
#include <cstdint>

namespace base::text {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto DECODE = decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        *o++ = ALPHABET[(v >> 18) & 63];
        *o++ = ALPHABET[(v >> 12) & 63];
        *o++ = ALPHABET[(v >> 6) & 63];
        *o++ = ALPHABET[v & 63];
    }
    // One leftover byte gives two digits and "==", two give three digits and "=". For "M" (0x4D) v
    // is 0x4D0000, the digits are 19 and 16, and the result is "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        *o++ = ALPHABET[(v >> 18) & 63];
        *o++ = ALPHABET[(v >> 12) & 63];
        *o++ = rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Looks at the last two places only; an '=' anywhere else reaches DECODE, which holds -1 for
    // it, and fails the decode.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // A padding place adds six zero bits, so v ends up 24 bits wide with the first byte on
            // top.
            std::int8_t d = 0;
            if (k < digits) {
                d = DECODE[static_cast<unsigned char>(text[i + k])];
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Bits below the last full byte must be zero (the canonical form).
        if (digits == 2 && (v & 0xFFFF) != 0) return std::nullopt;
        // "TWE=" passes, but "TWF=" leaves 0x40 in the low byte and is refused.
        if (digits == 3 && (v & 0xFF) != 0) return std::nullopt;
        out.push_back(static_cast<char>((v >> 16) & 0xFF));
        if (digits >= 3) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (digits == 4) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

}  // namespace base::text

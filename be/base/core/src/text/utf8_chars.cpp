/*
 * Measures UTF-8 text in characters without decoding it: each byte not of the form 10xxxxxx counts
 * as the start of one, so malformed text is counted too.
 */
#include "base/text/utf8_chars.hpp"

namespace base::text {

namespace {

bool continues_sequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += continues_sequence(c) ? 0 : 1;
    return n;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (continues_sequence(text[i])) continue;
        // Stops only at the start of the next character, so the last one taken keeps all its
        // bytes: for "éa" and 1, i passes both bytes of "é" and ends at 2.
        if (chars == 0) break;
        --chars;
    }
    return i;
}

}  // namespace base::text

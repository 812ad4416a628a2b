#include "base/text/white_space.hpp"

#include <utility>

#include "base/text/utf8.hpp"

namespace base::text {

bool is_white_space(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

namespace {

// Length of the white-space character that ends `text`, or 0.
// A white-space character is one, two or three bytes long, and the last one, two or
// three bytes of a text decode as such a character only when they form it on their own.
std::size_t white_space_at_end(std::string_view text) {
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        const std::size_t start = text.size() - len;
        const Decoded d = decode_utf8(text, start);
        if (d.valid && d.length == len) return is_white_space(d.code_point) ? len : 0;
    }
    return 0;
}

// U+0009..U+000D and U+0020: the white space among ASCII bytes, told without decoding, as most
// texts begin and end with ASCII.
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_ascii(text[pos])) {
            if (!is_ascii_white_space(text[pos])) break;
            ++pos;
            continue;
        }
        const Decoded d = decode_utf8(text, pos);
        if (!d.valid || !is_white_space(d.code_point)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        if (is_ascii(text.back())) {
            if (!is_ascii_white_space(text.back())) break;
            text.remove_suffix(1);
            continue;
        }
        const std::size_t len = white_space_at_end(text);
        if (len == 0) break;
        text.remove_suffix(len);
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

namespace {

// Whether the character at `pos` is White_Space, and its length.
std::pair<bool, std::size_t> white_space_at(std::string_view text, std::size_t pos) {
    if (is_ascii(text[pos])) return {is_ascii_white_space(text[pos]), 1};
    const Decoded d = decode_utf8(text, pos);
    return {is_white_space(d.code_point), d.length};
}

}  // namespace

std::string_view next_word(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const auto [space, length] = white_space_at(text, pos);
        if (!space) break;
        pos += length;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
        const auto [space, length] = white_space_at(text, pos);
        if (space) break;
        pos += length;
    }
    return text.substr(start, pos - start);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    for (auto word = next_word(text, pos); !word.empty(); word = next_word(text, pos)) words.push_back(word);
    return words;
}

}  // namespace base::text

/*
 * Percent-encodes and decodes text, and does the same for form data, where "+" stands for a space.
 * Encoding goes through percent_encode_to, which appends to the caller's string, so form_urlencode
 * can put its own "+" signs between encoded stretches. Decoding goes through decode_to, whose flag
 * decides what "+" means. The functions that return text rather than raw bytes repair invalid
 * UTF-8 after decoding.
 */
#include "base/url/encode.hpp"

#include "base/text/number.hpp"
#include "base/text/utf8.hpp"

namespace base::url {

namespace {

using base::text::hex_digit_value;

constexpr char hex_digits[] = "0123456789ABCDEF";

// One pass with no rescanning, so "%2541" gives "%41". An incomplete or non-hex escape such as
// "%4" or "%zz" is copied as it stands.
void decode_to(std::string_view text, bool plus_is_space, std::string& out) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

void percent_encode_to(std::string_view bytes, const EncodeSet& set, std::string& out) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, because a byte such as 0xE9 in a signed char would give a negative index into
        // hex_digits.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!set.contains(c)) continue;
        // Bytes that need no escape are copied as one span, starting just after the last escaped
        // byte.
        out.append(bytes.substr(run, i - run));
        out.push_back('%');
        out.push_back(hex_digits[c >> 4]);
        out.push_back(hex_digits[c & 0x0F]);
        run = i + 1;
    }
    out.append(bytes.substr(run));
}

std::string percent_encode(std::string_view bytes, const EncodeSet& set) {
    std::string out;
    out.reserve(bytes.size());
    percent_encode_to(bytes, set, out);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    decode_to(text, false, out);
    return out;
}

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes = percent_decode(text);
    if (base::text::is_valid_utf8(bytes)) return bytes;
    return base::text::from_utf8_lossy(bytes);
}

std::string form_urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        percent_encode_to(text.substr(run, i - run), form_urlencoded_set, out);
        out.push_back('+');
        run = i + 1;
    }
    percent_encode_to(text.substr(run), form_urlencoded_set, out);
    return out;
}

std::string form_urlencode_pairs(std::span<const std::pair<std::string, std::string>> pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Each pair writes at least "=", so an empty string means no pair has been written yet.
        if (!out.empty()) out.push_back('&');
        out += form_urlencode(name);
        out.push_back('=');
        out += form_urlencode(value);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        // Splitting comes before decoding, so "%26" and "%3D" stay inside a name or value. "a=b=c"
        // gives "a" and "b=c"; a bare "a" gets an empty value.
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        std::string name;
        std::string value;
        decode_to(piece.substr(0, eq), true, name);
        if (eq != std::string_view::npos) decode_to(piece.substr(eq + 1), true, value);
        // Checked after decoding, since one character may be spread over several escapes.
        if (!base::text::is_valid_utf8(name)) name = base::text::from_utf8_lossy(name);
        if (!base::text::is_valid_utf8(value)) value = base::text::from_utf8_lossy(value);
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

}  // namespace base::url

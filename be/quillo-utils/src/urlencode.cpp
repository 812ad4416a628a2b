/*
 * Percent-encodes text byte by byte and decodes it again. Encoding leaves only ASCII letters and
 * digits bare, so "-" and "." are escaped too.
 */
#include "quillo_utils/urlencode.hpp"

#include "base/text/utf8.hpp"

namespace base::urlencode {
namespace {

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string urlencode_strict(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F: "é" becomes "%C3%A9".
    for (unsigned char c : text) {
        if (is_alnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string urldecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Malformed escapes pass through: "%41" gives "A", while "%4" and "%zz" stay. A plus sign
        // is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // Converted only at the end, because one character may span several escapes.
    return base::text::from_utf8_lossy(bytes);
}

}  // namespace base::urlencode

/*
 * Turns a path into a Location value that stays on the same host. Leading slashes are folded into
 * one, because a browser reads `//name/x` as a link to the host `name`.
 */
#include "base/http/redirect.hpp"

#include "base/url/encode.hpp"

namespace base::http {

namespace {

// Every byte but letters, digits and the path's own punctuation.
constexpr url::EncodeSet kUnsafePathBytes = url::non_alphanumeric_set.without("-._~!$&'()*+,;=:@/");

bool control_byte(unsigned char c) { return c < 0x20 || c == 0x7f; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte an escape at `at` stands for, or -1 when none starts there.
int escape_at(std::string_view path, std::size_t at) {
    // `at` must not be past the end, as the subtraction is unsigned. `%41` gives 4 * 16 + 1 = 65;
    // a cut-off `%4` gives -1.
    if (path.size() - at < 3 || path[at] != '%') return -1;
    const int high = hex_value(path[at + 1]);
    const int low = hex_value(path[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::optional<std::string> same_origin_location(std::string_view path, PathForm form) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string out = "/";
    out.reserve(path.size() + 1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (control_byte(c)) return std::nullopt;
        // In the encoded form `a%20b` stays as it is, while `50%` becomes `/50%25`. In any other
        // form the percent sign is data, so `a%20b` becomes `/a%2520b`.
        if (form == PathForm::Encoded && c == '%') {
            const int escaped = escape_at(path, i);
            if (escaped >= 0) {
                // An escaped control byte is refused like a raw one, so `%0a` yields no location.
                if (control_byte(static_cast<unsigned char>(escaped))) return std::nullopt;
                out.append(path.substr(i, 3));
                i += 2;
                continue;
            }
        }
        url::percent_encode_to(path.substr(i, 1), kUnsafePathBytes, out);
    }
    return out;
}

}  // namespace base::http

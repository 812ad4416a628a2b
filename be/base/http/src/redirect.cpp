#include "base/http/redirect.hpp"

namespace base::http {

namespace {

bool safe_path_byte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

bool control_byte(unsigned char c) { return c < 0x20 || c == 0x7f; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte an escape at `at` stands for, or -1 when none starts there.
int escape_at(std::string_view path, std::size_t at) {
    if (path.size() - at < 3 || path[at] != '%') return -1;
    const int high = hex_value(path[at + 1]);
    const int low = hex_value(path[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::optional<std::string> same_origin_location(std::string_view path, PathForm form) {
    while (path.starts_with('/')) path.remove_prefix(1);
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "/";
    out.reserve(path.size() + 1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (control_byte(c)) return std::nullopt;
        if (form == PathForm::Encoded && c == '%') {
            const int escaped = escape_at(path, i);
            if (escaped >= 0) {
                if (control_byte(static_cast<unsigned char>(escaped))) return std::nullopt;
                out.append(path.substr(i, 3));
                i += 2;
                continue;
            }
        }
        if (safe_path_byte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace base::http

#include "href_scan.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::render::href_scan {
namespace {

// Stands for every character outside ASCII, and for NUL, which the parser replaces.
constexpr char kOther = '\x80';
// "javascript:" is the longest beginning `begins_absolute` looks at.
constexpr std::size_t kLongestBeginning = 11;

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character of the numeric character reference that `text` begins with ("&#47;", "&#x2F",
// ...) and the reference's length.
std::optional<std::pair<char, std::size_t>> numeric_reference(std::string_view text) {
    if (!text.starts_with("&#")) return std::nullopt;
    std::size_t i = 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t first_digit = i;
    std::uint32_t code = 0;
    for (; i < text.size(); ++i) {
        const int digit = digit_value(text[i], hex);
        if (digit < 0) break;
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    if (i == first_digit) return std::nullopt;
    if (i < text.size() && text[i] == ';') ++i;
    return std::pair{code == 0 || code >= 0x80 ? kOther : static_cast<char>(code), i};
}

// The first characters of the value as the parser decodes it, where they can matter to
// `begins_absolute`; named references stay as written, which never makes a beginning match.
std::string decoded_beginning(std::string_view value) {
    std::string out;
    while (!value.empty() && out.size() < kLongestBeginning) {
        if (const auto reference = numeric_reference(value)) {
            out += reference->first;
            value.remove_prefix(reference->second);
            continue;
        }
        const char c = value.front();
        out += c == '\0' || static_cast<unsigned char>(c) >= 0x80 ? kOther : c;
        value.remove_prefix(1);
    }
    return out;
}

// Whether the attribute name that ends just before `equals` (white space allowed between) is
// "href" in any ASCII case.
bool names_href(std::string_view html, std::size_t equals) {
    std::size_t end = equals;
    while (end > 0 && is_html_space(html[end - 1])) --end;
    return end >= 4 && base::text::eq_ignore_ascii_case(html.substr(end - 4, 4), "href");
}

// The raw attribute value that the tokenizer reads after an "=", from `i` on.
std::string_view raw_value_from(std::string_view html, std::size_t i) {
    while (i < html.size() && is_html_space(html[i])) ++i;
    std::size_t end = std::string_view::npos;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        end = html.find(html[i], i + 1);
        ++i;
    } else {
        end = html.find_first_of(" \t\n\f\r>", i);
    }
    return html.substr(i, end == std::string_view::npos ? end : end - i);
}

}  // namespace

bool begins_absolute(std::string_view href) {
    return href.empty() || href.starts_with('#') || href.starts_with('/') || href.starts_with("http://") ||
           href.starts_with("https://") || href.starts_with("javascript:");
}

bool may_hold_relative_link(std::string_view html) {
    for (std::size_t equals = html.find('='); equals != std::string_view::npos; equals = html.find('=', equals + 1)) {
        if (!names_href(html, equals)) continue;
        if (!begins_absolute(decoded_beginning(base::text::trim(raw_value_from(html, equals + 1))))) return true;
    }
    return false;
}

}  // namespace vantle_publish_core::render::href_scan

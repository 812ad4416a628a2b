#include "text_transform.hpp"

#include <unicode/uchar.h>

#include <string_view>

#include "base/text/utf8.hpp"
#include "emoji_table.hpp"

namespace vantle_markdown {
namespace {

void replace_all(std::string& text, std::string_view pattern, std::string_view replacement) {
    std::size_t pos = text.find(pattern);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (pos != std::string::npos) {
        out.append(text, from, pos - from);
        out.append(replacement);
        from = pos + pattern.size();
        pos = text.find(pattern, from);
    }
    out.append(text, from);
    text = std::move(out);
}

// Unicode word characters and digits, "-" and "+".
bool is_name_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
               cp == '-' || cp == '+';
    }
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return true;
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// End of the run of name characters starting at `pos`.
std::size_t name_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        auto d = base::text::decode_utf8(text, pos);
        if (!is_name_char(d.code_point)) break;
        pos += d.length;
    }
    return pos;
}

std::string replace_shortcodes(std::string text) {
    std::string_view view = text;
    std::string out;
    std::size_t copied = 0;
    std::size_t colon = view.find(':');
    bool changed = false;
    while (colon != std::string_view::npos) {
        std::size_t end = name_end(view, colon + 1);
        if (end == colon + 1 || end >= view.size() || view[end] != ':') {
            colon = view.find(':', colon + 1);
            continue;
        }
        if (auto emoji = emoji::lookup(view.substr(colon + 1, end - colon - 1))) {
            if (!changed) out.reserve(view.size());
            changed = true;
            out.append(view.substr(copied, colon - copied));
            out.append(*emoji);
            copied = end + 1;
        }
        colon = view.find(':', end + 1);
    }
    if (!changed) return text;
    out.append(view.substr(copied));
    return out;
}

}  // namespace

std::string text_transform(std::string text) {
    replace_all(text, "&quot;", "\"");
    replace_all(text, "(C)", "\u00A9");
    replace_all(text, "(TM)", "\u2122");
    replace_all(text, "(R)", "\u00AE");
    return replace_shortcodes(std::move(text));
}

}  // namespace vantle_markdown

/*
 * Writes text as a double-quoted literal in which invisible or malformed content can be seen.
 * append_escaped walks the input one decoded sequence at a time and either copies it, gives it a
 * short escape, or writes it as a hexadecimal code point or as raw bytes. The two public functions
 * differ only in whether an apostrophe is escaped.
 */
#include "base/text/debug_quote.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/text/utf8.hpp"

namespace base::text {
namespace {

bool is_printable(char32_t cp) {
    if (cp == U' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR: return false;
        default: return true;
    }
}

void append_escaped(std::string& out, std::string_view bytes, bool escape_apostrophe) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded d = decode_utf8(bytes, pos);
        if (!d.valid) {
            // A bad sequence can span up to three bytes, and each gets its own escape: E2 82
            // before an "x" gives \xE2\x82.
            for (std::size_t i = 0; i < d.length; ++i)
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos + i]));
            pos += d.length;
            continue;
        }
        const char32_t cp = d.code_point;
        switch (cp) {
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            default:
                if (cp == U'\'' && escape_apostrophe) {
                    out += "\\'";
                } else if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND) || !is_printable(cp)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                } else {
                    out.append(bytes.substr(pos, d.length));
                }
        }
        pos += d.length;
    }
    out.push_back('"');
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_escaped(out, text, false);
    return out;
}

std::string debug_quote_path(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    append_escaped(out, bytes, true);
    return out;
}

}  // namespace base::text

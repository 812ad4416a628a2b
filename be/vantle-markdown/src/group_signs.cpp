#include "group_signs.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vantle_markdown {

namespace {

bool starts_group_item(char c) {
    return c == '.' || c == '#' || c == '_' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
}

// Blanks and the marks of list items, quotes and headings, which may stand before a group that
// opens its line's text.
bool is_line_mark(char c) {
    return c == ' ' || c == '\t' || c == '#' || c == '*' || c == '+' || c == '-' || c == '>' || c == '.' || c == ')' ||
           (c >= '0' && c <= '9');
}

}  // namespace

bool GroupSigns::likely_in(const BracedText& markdown) {
    if (markdown.sections) return true;
    const std::string_view text = markdown.text;
    for (std::size_t p = text.find('{'); p != std::string_view::npos; p = text.find('{', p + 1)) {
        if (p + 1 == text.size() || !starts_group_item(text[p + 1])) continue;
        std::size_t q = p;
        while (q > 0 && (text[q - 1] == ' ' || text[q - 1] == '\t')) --q;
        if (q > 0 && (text[q - 1] == ')' || text[q - 1] == ']' || text[q - 1] == '>')) return true;
        while (q > 0 && is_line_mark(text[q - 1])) --q;
        if (q == 0 || text[q - 1] == '\n' || text[q - 1] == '\r') return true;
    }
    return false;
}

// The closing brace is not looked for, so a long note is not searched once per link.
// ASCII bytes are told without decoding: U+0009..U+000D and U+0020 are their white space.
bool GroupSigns::opens_group_after_blanks(std::size_t pos) const {
    while (pos < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (c == '{') return pos + 1 < text_.size() && text_[pos + 1] != '}';
        if (c < 0x80) {
            if (c != ' ' && (c < '\t' || c > '\r')) return false;
            ++pos;
            continue;
        }
        const auto d = base::text::decode_utf8(text_, pos);
        if (!d.valid || !base::text::is_white_space(d.code_point)) return false;
        pos += d.length;
    }
    return false;
}

bool GroupSigns::text_shows_group(md_parser::Range r, bool first_in_block) const {
    if (r.start > r.end || r.end > text_.size()) return false;
    if (sections_ && text_.substr(r.start, r.end - r.start).find('{') != std::string_view::npos) return true;
    return first_in_block && opens_group(r.start);
}

}  // namespace vantle_markdown

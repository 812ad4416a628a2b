#include "group_signs.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vantle_markdown {

using md_parser::EventKind;
using md_parser::TagKind;

namespace {

// Blocks whose text is copied as it is: no group is looked for inside them.
bool is_raw_block(TagKind kind) {
    return kind == TagKind::CodeBlock || kind == TagKind::HtmlBlock || kind == TagKind::MetadataBlock;
}

bool starts_group_item(char c) {
    return c == '.' || c == '#' || c == '_' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9');
}

// Blanks and the marks of list items, quotes and headings, which may stand before a group that
// opens its line's text.
bool is_line_mark(char c) {
    return c == ' ' || c == '\t' || c == '#' || c == '*' || c == '+' || c == '-' || c == '>' || c == '.' ||
           c == ')' || (c >= '0' && c <= '9');
}

}  // namespace

bool GroupSigns::likely_in(std::string_view text) {
    if (text.find("}#") != std::string_view::npos) return true;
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

GroupSigns::GroupSigns(std::string_view markdown)
    : text_(markdown), sections_(markdown.find("}#") != std::string_view::npos) {}

// A group's shape as the tree's pass reads it: white space, then "{" with something before the
// "}". The closing brace is not looked for, so a long note is not searched once per link.
bool GroupSigns::opens_group(std::size_t pos) const {
    while (pos < text_.size()) {
        if (text_[pos] == '{') return pos + 1 < text_.size() && text_[pos + 1] != '}';
        const auto d = base::text::decode_utf8(text_, pos);
        if (!d.valid || !base::text::is_white_space(d.code_point)) return false;
        pos += d.length;
    }
    return false;
}

bool GroupSigns::shows_group(const md_parser::Event& e) {
    const bool first_in_block = block_opened_;
    block_opened_ = false;
    switch (e.kind) {
        case EventKind::Start:
            if (is_raw_block(e.tag.kind)) {
                ++raw_depth_;
            } else if (e.tag.kind == TagKind::Paragraph || e.tag.kind == TagKind::Heading) {
                block_opened_ = true;
            } else if (e.tag.kind == TagKind::Link || e.tag.kind == TagKind::Image) {
                // The link's range ends where its group would begin.
                return raw_depth_ == 0 && opens_group(e.range.end);
            }
            return false;
        case EventKind::End:
            if (is_raw_block(e.tag.kind)) --raw_depth_;
            return false;
        case EventKind::Text:
            if (raw_depth_ > 0 || (!sections_ && !first_in_block)) return false;
            return text_shows_group(e.range, first_in_block);
        default: return false;
    }
}

bool GroupSigns::text_shows_group(md_parser::Range r, bool first_in_block) const {
    if (r.start > r.end || r.end > text_.size()) return false;
    if (sections_ && text_.substr(r.start, r.end - r.start).find('{') != std::string_view::npos) return true;
    return first_in_block && opens_group(r.start);
}

}  // namespace vantle_markdown

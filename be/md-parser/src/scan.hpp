#pragma once
// Scanners shared by the block and inline passes. Positions are byte offsets into `s`.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace md_parser::detail {

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// The first position at or after `pos` whose byte is marked in `marks`, or the size of `s`.
inline std::size_t skip_to_marked(std::string_view s, std::size_t pos, const std::array<bool, 256>& marks) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (; pos + 4 <= n; pos += 4) {
        if (marks[p[pos]]) return pos;
        if (marks[p[pos + 1]]) return pos + 1;
        if (marks[p[pos + 2]]) return pos + 2;
        if (marks[p[pos + 3]]) return pos + 3;
    }
    while (pos < n && !marks[p[pos]]) ++pos;
    return pos;
}

// Backslash escapes and character references resolved; `changed` tells whether the result differs.
std::string unescape(std::string_view text, bool& changed);

// "[label]" at `pos`: returns the position after "]" or npos. The label must have a non-blank
// character and at most 999 characters; it may span lines (but not blank ones).
std::size_t scan_link_label(std::string_view s, std::size_t pos);

// A link destination at `pos`; returns its end or npos. `angle` tells the <...> form.
std::size_t scan_link_destination(std::string_view s, std::size_t pos, bool& angle);

// A link title at `pos` ("...", '...' or (...)); returns its end or npos.
std::size_t scan_link_title(std::string_view s, std::size_t pos);

// Skips spaces, tabs and at most one line ending; returns the new position.
std::size_t skip_space_one_newline(std::string_view s, std::size_t pos, bool* saw_newline = nullptr);

// Where, in one text, the searches for the end of a comment, a processing instruction, a CDATA
// section and a declaration found none: each such end is searched for to the text's end, and one
// from further on would find none either, so a text of many unclosed ones stays linear.
struct HtmlEndMisses {
    std::size_t comment = std::string_view::npos;      // no "-->" from here on
    std::size_t instruction = std::string_view::npos;  // no "?>"
    std::size_t cdata = std::string_view::npos;        // no "]]>"
    std::size_t declaration = std::string_view::npos;  // no ">"
};

// Raw HTML at `pos` (which holds '<'): open or closing tag, comment, processing instruction,
// declaration or CDATA section. Returns its length or 0. `misses` belongs to `s` alone.
std::size_t scan_inline_html(std::string_view s, std::size_t pos, HtmlEndMisses& misses);

// The start condition (1..7) of an HTML block whose line text begins with '<', or 0.
// Condition 7 is reported only when `can_interrupt_paragraph` is false.
int html_block_start(std::string_view line, bool can_interrupt_paragraph);
// Whether `line` ends an HTML block of condition 1..5.
bool html_block_ends(int condition, std::string_view line);

// The cells of a table row in [start, end), one at a time, each trimmed of spaces and tabs. The
// leading and trailing pipes are optional; a pipe right after a backslash belongs to the cell.
class TableRowCells {
public:
    TableRowCells(std::string_view s, std::size_t start, std::size_t end) : s_(s), end_(end) {
        while (end_ > start && is_space_or_tab(s[end_ - 1])) --end_;
        while (start < end_ && is_space_or_tab(s[start])) ++start;
        if (start < end_ && s[start] == '|') ++start;
        at_ = start;
    }

    // The next cell's trimmed [a, z); false after the last. One pass over the cell finds its
    // closing pipe and its last byte that is no space or tab: cells are short, and a plain loop
    // finds their pipes sooner than the library's search.
    bool next(std::size_t& a, std::size_t& z) {
        if (at_ >= end_) return false;
        std::size_t k = at_;
        while (k < end_ && is_space_or_tab(s_[k])) ++k;
        a = k;
        std::size_t text_end = k;
        for (; k < end_; ++k) {
            const char c = s_[k];
            // A pipe right after a backslash belongs to the cell.
            if (c == '|' && s_[k - 1] != '\\') break;
            if (!is_space_or_tab(c)) text_end = k + 1;
        }
        z = text_end;
        at_ = k + 1;
        return true;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
    std::size_t end_;
};

// Autolink at `pos` ('<'): returns its end (after '>') or npos; `email` tells the kind.
std::size_t scan_autolink(std::string_view s, std::size_t pos, bool& email);

}  // namespace md_parser::detail

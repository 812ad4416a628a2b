/*
 * Hand-written matchers for Markdown link parts, raw HTML and autolinks. Each walks a string_view
 * by byte offset, and none of them keeps state between calls. The link and autolink scanners
 * answer with the position after the match, or npos, while the raw HTML ones answer with a length,
 * or 0. Byte tables built at compile time let the link scanners pass over plain text quickly, so
 * that just the remaining bytes reach the branches. What must last between calls is held by the
 * caller: the HtmlEndMisses of one text, and the condition number from html_block_start that
 * html_block_ends takes for later lines.
 */
#include "scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "entities.hpp"
#include "unicode_class.hpp"

namespace md_parser::detail {

// An empty result with `changed` false means that the text stands as it is, so the caller must
// test `changed` before using the result. Output is built from runs: `copied` marks where the text
// not yet appended begins, and a run is flushed only when an escape or reference is resolved. For
// `a\*b` the scan starts at 1, appends "a" and "*", sets `copied` to 3, and the tail adds "b",
// giving "a*b".
std::string unescape(std::string_view text, bool& changed) {
    changed = false;
    // An empty view may hold a null data pointer, which memchr must not be given even for a length
    // of zero.
    if (text.empty()) return {};
    // Most texts hold neither a backslash nor an ampersand: two library searches pass over them,
    // and the bytes before the first of either need no look.
    const void* backslash = std::memchr(text.data(), '\\', text.size());
    const void* ampersand = std::memchr(text.data(), '&', text.size());
    if (backslash == nullptr && ampersand == nullptr) return {};
    const char* first = static_cast<const char*>(backslash == nullptr   ? ampersand
                                                 : ampersand == nullptr ? backslash
                                                                        : std::min(backslash, ampersand));
    std::string out;
    std::size_t i = static_cast<std::size_t>(first - text.data());
    std::size_t copied = 0;
    while (i < text.size()) {
        char c = text[i];
        // A backslash before anything but ASCII punctuation, or at the end of the text, stays as
        // text. Stepping over both bytes also keeps an escaped ampersand from starting a
        // reference: `\&amp;` becomes the literal "&amp;".
        if (c == '\\' && i + 1 < text.size() && is_ascii_punct(static_cast<unsigned char>(text[i + 1]))) {
            out.append(text.substr(copied, i - copied));
            out.push_back(text[i + 1]);
            i += 2;
            copied = i;
            changed = true;
        } else if (c == '&') {
            std::string decoded;
            std::size_t n = scan_entity(text.substr(i), decoded);
            // A length of zero means that no reference starts here; the ampersand then stays in
            // the pending run and is copied with it.
            if (n > 0) {
                out.append(text.substr(copied, i - copied));
                out.append(decoded);
                i += n;
                copied = i;
                changed = true;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    if (!changed) return {};
    out.append(text.substr(copied));
    return out;
}

// A second line ending is left in place, so the caller finds it at the returned position.
// `saw_newline` is only ever set to true, so the caller must clear it beforehand.
std::size_t skip_space_one_newline(std::string_view s, std::size_t pos, bool* saw_newline) {
    while (pos < s.size() && is_space_or_tab(s[pos])) ++pos;
    if (pos < s.size() && is_line_end(s[pos])) {
        // The pair "\r\n" is one line ending; without this step its "\n" would be left over and
        // look like a second one.
        if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
        ++pos;
        if (saw_newline) *saw_newline = true;
        while (pos < s.size() && is_space_or_tab(s[pos])) ++pos;
    }
    return pos;
}

namespace {

// How a link label takes each byte: most are text, white space only keeps a line blank, and the
// rest need a closer look.
enum class LabelByte : std::uint8_t { Text, Blank, Special };
// Entries start out as Text because that enumerator has the value zero, so only the exceptions are
// written. Another enumerator placed first would change the meaning of the whole table.
constexpr std::array<LabelByte, 256> kLabelBytes = [] {
    std::array<LabelByte, 256> kinds{};
    for (unsigned char c : std::string_view(" \t\f\v")) kinds[c] = LabelByte::Blank;
    for (unsigned char c : std::string_view("[]\\\n\r")) kinds[c] = LabelByte::Special;
    return kinds;
}();

}  // namespace

// The label's text lies between the brackets, in [pos + 1, result - 1). An unescaped "[" inside
// makes the scan fail at once, so nested brackets never match.
std::size_t scan_link_label(std::string_view s, std::size_t pos) {
    if (pos >= s.size() || s[pos] != '[') return std::string_view::npos;
    std::size_t i = pos + 1;
    bool non_blank = false;
    bool line_blank = true;
    // At most 999 bytes of label: a byte past them ends the scan, whatever it is.
    const std::size_t limit = std::min(s.size(), pos + 1 + 1000);
    // With 999 bytes of label the closing bracket is at pos + 1000, the last index below the
    // limit.
    while (i < limit) {
        char c = s[i];
        const LabelByte kind = kLabelBytes[static_cast<unsigned char>(c)];
        if (kind == LabelByte::Text) {
            non_blank = true;
            line_blank = false;
            ++i;
            continue;
        }
        if (kind == LabelByte::Blank) {
            ++i;
            continue;
        }
        if (c == ']') {
            // Both "[]" and a label of white space alone are refused here.
            return non_blank ? i + 1 : std::string_view::npos;
        }
        if (c == '[') return std::string_view::npos;
        // The escaped byte is skipped together with its backslash, so `\]` does not close the
        // label and `\[` does not break it.
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
            non_blank = true;
            line_blank = false;
            i += 2;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (line_blank && i > pos + 1) return std::string_view::npos;
            line_blank = true;
        } else if (!is_ascii_ws(c)) {
            // Only a backslash that escapes nothing gets here, since the other special bytes were
            // handled above; it counts as text.
            non_blank = true;
            line_blank = false;
        }
        ++i;
    }
    return std::string_view::npos;
}

namespace {

// The bytes a bare link destination takes in without a second look: all but controls, space,
// DEL, backslash and parentheses.
constexpr std::array<bool, 256> kPlainDestinationBytes = [] {
    std::array<bool, 256> plain{};
    // Bytes from 0x80 up are plain, so UTF-8 text passes without being decoded. This set and the
    // vector comparisons in skip_plain_destination must stay the same, or the answer would depend
    // on where a byte falls among the blocks of sixteen.
    for (std::size_t c = 0x21; c < 256; ++c) plain[c] = c != 0x7F && c != '\\' && c != '(' && c != ')';
    return plain;
}();

// The first position at or after `pos` whose byte is not plain in a bare destination, or the
// size of `s`. Destinations are mostly long runs of plain bytes: sixteen are looked at at once.
std::size_t skip_plain_destination(std::string_view s, std::size_t pos) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('(');
    const __m128i close = _mm_set1_epi8(')');
    // Only whole blocks inside the view are loaded, so nothing past its end is read; the table
    // loop below finishes the last bytes, at most fifteen of them.
    for (; pos + 16 <= n; pos += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
        // A byte at or below space is one whose unsigned maximum with space is space.
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, space), space);
        const __m128i parens = _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, backslash));
        const int mask = _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(parens, other)));
        // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first
        // stop. For a block beginning "abc)" the lowest bit is 3, and the result is pos + 3.
        if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    while (pos < n && kPlainDestinationBytes[static_cast<unsigned char>(s[pos])]) ++pos;
    return pos;
}

// The bytes of a link title that need a look of their own: the quotes and parentheses that may
// close or break it, backslashes, line ends, spaces and tabs. Any other byte only makes its line
// not blank.
constexpr std::array<bool, 256> kTitleStopBytes = [] {
    // Spaces and tabs are marked although they neither close nor break a title: taken as plain
    // bytes they would make a blank line count as not blank.
    std::array<bool, 256> marks{};
    for (unsigned char c : std::string_view("\"'()\\\n\r \t")) marks[c] = true;
    return marks;
}();

}  // namespace

// In the angle form the result lies past the ">", so the destination itself is [pos + 1, result -
// 1) and may be empty, as in "<>". A bare one is [pos, result) and must hold at least one byte.
// `angle` is set as soon as "<" is seen, even when the scan then fails.
std::size_t scan_link_destination(std::string_view s, std::size_t pos, bool& angle) {
    angle = false;
    if (pos < s.size() && s[pos] == '<') {
        angle = true;
        std::size_t i = pos + 1;
        while (i < s.size()) {
            char c = s[i];
            if (c == '>') return i + 1;
            // The angle form cannot span lines, and a "<" inside it must be escaped.
            if (c == '<' || c == '\n' || c == '\r') return std::string_view::npos;
            if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
                i += 2;
                continue;
            }
            ++i;
        }
        return std::string_view::npos;
    }
    std::size_t i = pos;
    int depth = 0;
    while (i < s.size()) {
        i = skip_plain_destination(s, i);
        if (i >= s.size()) break;
        auto c = static_cast<unsigned char>(s[i]);
        // An escaped parenthesis is passed over here and does not count towards `depth`. A
        // backslash that escapes nothing falls through to the tests below and is taken as text.
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
            i += 2;
            continue;
        }
        if (c <= ' ' || c == 0x7F) break;
        if (c == '(') {
            // Up to 32 open parentheses may be nested; the 33rd makes the whole destination fail
            // instead of ending it.
            if (++depth > 32) return std::string_view::npos;
        } else if (c == ')') {
            // A closing parenthesis with no partner ends the destination and is left for the
            // caller. In "/a(b))" the one at 4 brings `depth` back to 0 and the one at 5 stops the
            // scan, so the result is 5.
            if (depth == 0) break;
            --depth;
        }
        ++i;
    }
    if (depth != 0 || i == pos) return std::string_view::npos;
    return i;
}

std::size_t scan_link_title(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return std::string_view::npos;
    char open = s[pos];
    char close;
    if (open == '"' || open == '\'') {
        close = open;
    } else if (open == '(') {
        close = ')';
    } else {
        return std::string_view::npos;
    }
    std::size_t i = pos + 1;
    // The opening delimiter already makes the first line not blank, so a line ending right after
    // it is allowed.
    bool line_blank = false;
    while (i < s.size()) {
        char c = s[i];
        if (!kTitleStopBytes[static_cast<unsigned char>(c)]) {
            line_blank = false;
            ++i;
            continue;
        }
        // This test comes before the escape test, but an escaped delimiter never reaches it,
        // because the backslash before it steps over both bytes.
        if (c == close) return i + 1;
        if (open == '(' && c == '(') return std::string_view::npos;
        if (c == '\\' && i + 1 < s.size() && is_ascii_punct(static_cast<unsigned char>(s[i + 1]))) {
            i += 2;
            line_blank = false;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (line_blank) return std::string_view::npos;
            line_blank = true;
            // The "\n" of a "\r\n" pair must be stepped over here: seen on its own, it would find
            // `line_blank` set and the title would be refused.
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (!is_space_or_tab(c)) {
            // Bytes that have no effect in this kind of title, such as an apostrophe between
            // double quotes or a lone backslash, are ordinary text.
            line_blank = false;
        }
        ++i;
    }
    return std::string_view::npos;
}

namespace {

bool is_tag_name_char(char c) { return is_ascii_alnum(c) || c == '-'; }
bool is_attr_name_start(char c) { return is_ascii_alpha(c) || c == '_' || c == ':'; }
bool is_attr_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == ':' || c == '.' || c == '-'; }

// White space inside a tag: spaces, tabs and line endings (no blank line check needed).
std::size_t skip_tag_ws(std::string_view s, std::size_t i, bool& any) {
    any = false;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) {
        ++i;
        any = true;
    }
    return i;
}

// Returns the length from the "<" at `pos`, or 0. Each round of the loop either ends the tag or
// takes one attribute with its optional value, leaving `i` right after it.
std::size_t scan_open_tag(std::string_view s, std::size_t pos) {
    std::size_t i = pos + 1;
    if (i >= s.size() || !is_ascii_alpha(s[i])) return 0;
    while (i < s.size() && is_tag_name_char(s[i])) ++i;
    while (true) {
        bool ws = false;
        std::size_t j = skip_tag_ws(s, i, ws);
        if (j >= s.size()) return 0;
        if (s[j] == '>') return j + 1 - pos;
        if (s[j] == '/') return j + 1 < s.size() && s[j + 1] == '>' ? j + 2 - pos : 0;
        // An attribute must be parted by white space from what precedes it, so `<a b="1"c>` is no
        // tag.
        if (!ws || !is_attr_name_start(s[j])) return 0;
        i = j + 1;
        while (i < s.size() && is_attr_name_char(s[i])) ++i;
        // optional value
        std::size_t k = skip_tag_ws(s, i, ws);
        // The look past white space for "=" moves only `k`. Without a value `i` stays at the end
        // of the name, so the next round sees that white space again: in "<a b c>" `i` stays at 4
        // and "c" is accepted as a second attribute.
        if (k < s.size() && s[k] == '=') {
            k = skip_tag_ws(s, k + 1, ws);
            if (k >= s.size()) return 0;
            char q = s[k];
            if (q == '"' || q == '\'') {
                // A quoted value runs to the next quote of the same kind; backslashes mean nothing
                // in it, and it may hold ">" and line endings.
                std::size_t e = s.find(q, k + 1);
                if (e == std::string_view::npos) return 0;
                i = e + 1;
            } else {
                std::size_t e = k;
                while (e < s.size()) {
                    char c = s[e];
                    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '"' || c == '\'' ||
                        c == '=' || c == '<' || c == '>' || c == '`')
                        break;
                    ++e;
                }
                if (e == k) return 0;
                i = e;
            }
        }
    }
}

// The caller has already seen "</" at `pos`. After the name only white space may come before the
// ">", so a closing tag with attributes gives 0.
std::size_t scan_closing_tag(std::string_view s, std::size_t pos) {
    std::size_t i = pos + 2;
    if (i >= s.size() || !is_ascii_alpha(s[i])) return 0;
    while (i < s.size() && is_tag_name_char(s[i])) ++i;
    bool ws = false;
    i = skip_tag_ws(s, i, ws);
    if (i < s.size() && s[i] == '>') return i + 1 - pos;
    return 0;
}

}  // namespace

namespace {

// The length from `pos` to the end of the first `ender` at or after `from`, or 0 for none; a
// search that finds none marks `miss`, from where no later one is made.
std::size_t length_to_end(std::string_view s, std::size_t pos, std::size_t from, std::string_view ender,
                          std::size_t& miss) {
    // If a search from 10 found nothing, `miss` is 10 and a search from 40 returns at once, while
    // one from 5 still has to look.
    if (from >= miss) return 0;
    const std::size_t e = s.find(ender, from);
    if (e == std::string_view::npos) {
        miss = from;
        return 0;
    }
    return e + ender.size() - pos;
}

}  // namespace

std::size_t scan_inline_html(std::string_view s, std::size_t pos, HtmlEndMisses& misses) {
    if (pos + 1 >= s.size()) return 0;
    char c = s[pos + 1];
    if (is_ascii_alpha(c)) return scan_open_tag(s, pos);
    if (c == '/') return scan_closing_tag(s, pos);
    if (c == '?') return length_to_end(s, pos, pos + 2, "?>", misses.instruction);
    if (c == '!') {
        std::string_view rest = s.substr(pos);
        if (rest.starts_with("<!--")) {
            // These two short comments are complete in themselves. Their closing hyphens overlap
            // the opening ones, so the search from pos + 4 would miss them and run on to a later
            // "-->".
            if (rest.starts_with("<!-->")) return 5;
            if (rest.starts_with("<!--->")) return 6;
            return length_to_end(s, pos, pos + 4, "-->", misses.comment);
        }
        if (rest.starts_with("<![CDATA[")) return length_to_end(s, pos, pos + 9, "]]>", misses.cdata);
        if (rest.size() > 2 && is_ascii_alpha(rest[2])) return length_to_end(s, pos, pos + 2, ">", misses.declaration);
    }
    return 0;
}

namespace {

constexpr std::array<std::string_view, 62> kBlockTags{
    "address",  "article",    "aside",  "base",    "basefont", "blockquote", "body",     "caption",  "center",
    "col",      "colgroup",   "dd",     "details", "dialog",   "dir",        "div",      "dl",       "dt",
    "fieldset", "figcaption", "figure", "footer",  "form",     "frame",      "frameset", "h1",       "h2",
    "h3",       "h4",         "h5",     "h6",      "head",     "header",     "hr",       "html",     "iframe",
    "legend",   "li",         "link",   "main",    "menu",     "menuitem",   "nav",      "noframes", "ol",
    "optgroup", "option",     "p",      "param",   "search",   "section",    "summary",  "table",    "tbody",
    "td",       "tfoot",      "th",     "thead",   "title",    "tr",         "track",    "ul"};
// The ranges by letter below rely on this order: tags with the same first letter must be
// neighbours to form one range.
static_assert(std::ranges::is_sorted(kBlockTags));

// The index range of kBlockTags that begins with each letter, 'a' to 'z' (empty for none).
constexpr auto kBlockTagsByLetter = [] {
    std::array<std::pair<std::uint8_t, std::uint8_t>, 26> ranges{};
    for (std::size_t i = 0; i < kBlockTags.size(); ++i) {
        auto& [first, last] = ranges[static_cast<std::size_t>(kBlockTags[i][0] - 'a')];
        // A `last` of 0 means that the letter has not been met yet, since it is at least 1 once
        // set. The tags "address" to "aside" give 'a' the range [0, 3), and 'b' then begins at 3.
        if (last == 0) first = static_cast<std::uint8_t>(i);
        last = static_cast<std::uint8_t>(i + 1);
    }
    return ranges;
}();
constexpr std::size_t kLongestBlockTag = 10;
static_assert(std::ranges::max(kBlockTags, {}, &std::string_view::size).size() == kLongestBlockTag);

// The tags whose blocks (condition 1) end at their closing tag, not at a blank line.
constexpr std::string_view kRawTextTags[] = {"pre", "script", "style", "textarea"};

// Only `s` is lowered, so `prefix` must be given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

// Whether `line` holds the closing tag of a raw-text element, in any case: each "</" is found
// by the library's search and the names are tried after it, in one pass over the line.
bool holds_raw_text_close(std::string_view line) {
    for (std::size_t i = line.find("</"); i != std::string_view::npos; i = line.find("</", i + 1)) {
        const std::string_view rest = line.substr(i + 2);
        for (std::string_view tag : kRawTextTags) {
            // Any of the four names will do, whichever tag opened the block. The ">" must follow
            // the name directly, and the size test comes first to keep that index in range.
            if (rest.size() > tag.size() && rest[tag.size()] == '>' && starts_with_ci(rest, tag)) return true;
        }
    }
    return false;
}

// Whether `name` (ASCII letters and digits) names a tag of condition 6, in any case.
bool is_block_tag(std::string_view name) {
    // The length test also protects the fixed buffer below, which holds no more than the longest
    // tag.
    if (name.empty() || name.size() > kLongestBlockTag) return false;
    std::array<char, kLongestBlockTag> lower;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // A name may begin with a digit, which would give an index outside the 26 letter ranges.
    if (lower[0] < 'a' || lower[0] > 'z') return false;
    const std::string_view word(lower.data(), name.size());
    const auto [first, last] = kBlockTagsByLetter[static_cast<std::size_t>(lower[0] - 'a')];
    return std::any_of(kBlockTags.begin() + first, kBlockTags.begin() + last,
                       [&](std::string_view tag) { return tag.size() == word.size() && tag == word; });
}

}  // namespace

int html_block_start(std::string_view line, bool can_interrupt_paragraph) {
    if (line.size() < 2 || line[0] != '<') return 0;
    std::string_view rest = line.substr(1);
    // The first letter, in either case, turns most names away before they are compared.
    const char first = static_cast<char>(rest[0] | 0x20);
    for (std::string_view tag : kRawTextTags) {
        if (first == tag[0] && starts_with_ci(rest, tag)) {
            std::size_t n = tag.size();
            // The name has to end here, so that "<pre" and "<pre>" match but "<prefix>" does not.
            if (rest.size() == n || rest[n] == '>' || is_ascii_ws(rest[n])) return 1;
        }
    }
    if (rest.starts_with("!--")) return 2;
    if (rest.starts_with("?")) return 3;
    if (rest.starts_with("!") && rest.size() > 1 && is_ascii_alpha(rest[1])) return 4;
    if (rest.starts_with("![CDATA[")) return 5;
    std::string_view name = rest;
    // Closing tags such as "</div>" also start a block of condition 6; the raw-text names above
    // were tried without the slash.
    if (name.starts_with("/")) name.remove_prefix(1);
    std::size_t n = 0;
    while (n < name.size() && is_ascii_alnum(name[n])) ++n;
    if (n > 0 && is_block_tag(name.substr(0, n))) {
        if (n == name.size() || is_ascii_ws(name[n]) || name[n] == '>' ||
            (name[n] == '/' && n + 1 < name.size() && name[n + 1] == '>'))
            return 6;
    }
    if (can_interrupt_paragraph) return 0;
    // A lone tag, the only kind left, ends with ">" where the line's text does.
    std::size_t last = line.size();
    while (last > 0 && is_ascii_ws(line[last - 1])) --last;
    // `last` is at least 1, because line[0] is "<". This cheap test spares most lines the tag
    // scan.
    if (line[last - 1] != '>') return 0;
    HtmlEndMisses misses;
    std::size_t len = scan_inline_html(line, 0, misses);
    if (len == 0 || line[1] == '!' || line[1] == '?') return 0;
    // Only white space may follow the tag: "<b>x</b>" ends with ">" too, but its first tag has
    // length 3 and the "x" after it gives 0.
    for (std::size_t i = len; i < line.size(); ++i) {
        if (!is_ascii_ws(line[i])) return 0;
    }
    return 7;
}

// Conditions 6 and 7 fall to the default, so no line text ends those blocks here. The others
// search the whole line, so an end marker with text before or after it counts as well.
bool html_block_ends(int condition, std::string_view line) {
    switch (condition) {
        case 1: return holds_raw_text_close(line);
        case 2: return line.find("-->") != std::string_view::npos;
        case 3: return line.find("?>") != std::string_view::npos;
        case 4: return line.find('>') != std::string_view::npos;
        case 5: return line.find("]]>") != std::string_view::npos;
        default: return false;
    }
}

std::size_t scan_autolink(std::string_view s, std::size_t pos, bool& email) {
    email = false;
    std::size_t i = pos + 1;
    // URI: scheme of 2..32 characters, ':' and no spaces, '<' or '>'.
    std::size_t j = i;
    if (j < s.size() && is_ascii_alpha(s[j])) {
        ++j;
        while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-')) ++j;
        std::size_t scheme_len = j - i;
        // The lower bound turns away one-letter schemes, so "<a:b>" is no URI.
        if (scheme_len >= 2 && scheme_len <= 32 && j < s.size() && s[j] == ':') {
            ++j;
            while (j < s.size()) {
                auto c = static_cast<unsigned char>(s[j]);
                if (c == '>') return j + 1;
                // Leaving the loop goes on to the e-mail attempt, which starts again from the byte
                // after "<".
                if (c <= ' ' || c == '<' || c == 0x7F) break;
                ++j;
            }
        }
    }
    // E-mail address.
    j = i;
    // strchr also finds the terminating NUL of its string, so a zero byte would pass as a local
    // character; the loop below tests for it first.
    auto local_char = [](char c) { return is_ascii_alnum(c) || std::strchr(".!#$%&'*+/=?^_`{|}~-", c) != nullptr; };
    while (j < s.size() && s[j] != '\0' && local_char(s[j])) ++j;
    if (j == i || j >= s.size() || s[j] != '@') return std::string_view::npos;
    ++j;
    while (true) {
        std::size_t label_start = j;
        while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '-')) ++j;
        std::size_t len = j - label_start;
        // The empty case must be tested first, as it keeps the two index accesses that follow in
        // range. It also refuses a dot with nothing after it, as in "<a@b.>".
        if (len == 0 || len > 63 || s[label_start] == '-' || s[j - 1] == '-') return std::string_view::npos;
        if (j < s.size() && s[j] == '.') {
            ++j;
            continue;
        }
        if (j < s.size() && s[j] == '>') {
            email = true;
            return j + 1;
        }
        return std::string_view::npos;
    }
}

}  // namespace md_parser::detail

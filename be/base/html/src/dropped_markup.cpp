#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "ascii_blank.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/text/utf8.hpp"
#include "comment_text.hpp"

namespace base::html {

namespace {

using detail::is_ascii_letter;

// The states of the tokenizer inside a start tag.
enum class TagState {
    Name,
    BeforeAttrName,
    AttrName,
    AfterAttrName,
    BeforeValue,
    Double,
    Single,
    Unquoted,
    AfterQuoted,
    SelfClosing
};

// Where the start tag at `at` ("<" and a letter) ends, after its ">", or npos when the input
// ends inside it.
std::size_t end_of_start_tag(std::string_view html, std::size_t at) {
    TagState state = TagState::Name;
    for (std::size_t i = at + 2; i < html.size(); ++i) {
        const char c = html[i];
        const bool blank = detail::is_ascii_blank(c);
        switch (state) {
            case TagState::Name:
                if (c == '>') return i + 1;
                if (blank) state = TagState::BeforeAttrName;
                if (c == '/') state = TagState::SelfClosing;
                break;
            case TagState::BeforeAttrName:
            case TagState::AfterAttrName:
                if (c == '>') return i + 1;
                if (c == '/') {
                    state = TagState::SelfClosing;
                } else if (c == '=' && state == TagState::AfterAttrName) {
                    state = TagState::BeforeValue;
                } else if (!blank) {
                    state = TagState::AttrName;
                }
                break;
            case TagState::AttrName:
                if (c == '>') return i + 1;
                if (blank) state = TagState::AfterAttrName;
                if (c == '/') state = TagState::SelfClosing;
                if (c == '=') state = TagState::BeforeValue;
                break;
            case TagState::BeforeValue:
                if (c == '>') return i + 1;
                if (c == '"') {
                    state = TagState::Double;
                } else if (c == '\'') {
                    state = TagState::Single;
                } else if (!blank) {
                    state = TagState::Unquoted;
                }
                break;
            case TagState::Double:
                if (c == '"') state = TagState::AfterQuoted;
                break;
            case TagState::Single:
                if (c == '\'') state = TagState::AfterQuoted;
                break;
            case TagState::Unquoted:
                if (c == '>') return i + 1;
                if (blank) state = TagState::BeforeAttrName;
                break;
            case TagState::AfterQuoted:
            case TagState::SelfClosing:
                if (c == '>') return i + 1;
                if (c == '/') {
                    state = TagState::SelfClosing;
                } else if (blank) {
                    state = TagState::BeforeAttrName;
                } else {
                    state = TagState::AttrName;
                }
                break;
        }
    }
    return std::string_view::npos;
}

// Whether a body context with nothing open ignores the start tag named `name`: the parts of
// a table other than the table itself, and the head.
bool is_ignored_start_tag_name(std::string_view name) {
    constexpr std::string_view names[] = {"caption", "col",   "colgroup", "frame", "head", "tbody",
                                          "td",      "tfoot", "th",       "thead", "tr"};
    if (name.size() < 2 || name.size() > 8) return false;
    char lower[8];
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    const std::string_view folded(lower, name.size());
    return std::ranges::find(names, folded) != std::end(names);
}

// "<code>", "<kbd>" or their end tag at the start of `rest`, written lowercase without
// attributes.
struct InlineTag {
    std::string_view name;
    std::size_t length;
    bool closes;
};

std::optional<InlineTag> code_or_kbd_tag(std::string_view rest) {
    const bool closes = rest.size() > 1 && rest[1] == '/';
    const std::string_view after = rest.substr(closes ? 2 : 1);
    constexpr std::string_view names[] = {"code", "kbd"};
    for (const std::string_view name : names) {
        if (after.size() > name.size() && after.starts_with(name) && after[name.size()] == '>') {
            return InlineTag{name, name.size() + (closes ? 3 : 2), closes};
        }
    }
    return std::nullopt;
}

// A quick look at the first tag that rules out most markup `plain_inline_markup` does not
// take before it writes anything: tags other names start.
bool may_be_plain_inline_markup(std::string_view html) {
    const std::size_t at = html.find('<');
    if (at == std::string_view::npos || at + 1 == html.size()) return true;
    const char c = html[at + 1];
    if (!is_ascii_letter(c)) return true;
    switch (c) {
        case 'c':
        case 'C':
        case 'f':
        case 'F':
        case 'h':
        case 'H':
        case 'k':
        case 't':
        case 'T': return true;
        default: return false;
    }
}

bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// Whether "<" is followed by what makes it begin markup rather than stand for itself.
bool begins_markup(std::string_view html, std::size_t lt) {
    if (lt + 1 == html.size()) return false;
    const char c = html[lt + 1];
    return is_ascii_letter(c) || c == '/' || c == '!' || c == '?';
}

bool starts_with_ascii_ci(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c) != lower[i]) return false;
    }
    return true;
}

// A comment, bogus comment or doctype at `at` ("<!" or "<?"), as the tokenizer reads it: where
// it ends and the text of the comment it makes, if any. None when the parser might keep other
// bytes than these.
struct Declaration {
    std::size_t end;
    std::optional<std::string_view> comment;
};

std::optional<Declaration> read_declaration(std::string_view html, std::size_t at) {
    const std::string_view rest = html.substr(at);
    if (rest.starts_with("<!--")) {
        // "<!-->" and "<!--->" end at once, as an empty comment.
        if (rest.substr(4).starts_with('>')) return Declaration{at + 5, std::string_view()};
        if (rest.substr(4).starts_with("->")) return Declaration{at + 6, std::string_view()};
        const std::size_t close = rest.find("-->", 4);
        if (close == std::string_view::npos) {
            if (!is_plain_unclosed_comment(rest)) return std::nullopt;
            return Declaration{html.size(), rest.substr(4)};
        }
        const std::string_view text = rest.substr(4, close - 4);
        if (!detail::is_plain_comment_text(text)) return std::nullopt;
        return Declaration{at + close + 3, text};
    }
    // A doctype is dropped in a body, whatever it holds, up to its first ">".
    if (rest[1] == '!' && starts_with_ascii_ci(rest.substr(2), "doctype")) {
        const std::size_t close = rest.find('>', 2);
        return Declaration{close == std::string_view::npos ? html.size() : at + close + 1, std::nullopt};
    }
    // Any other "<!", or "<?" (kept in the text), begins a bogus comment ended by ">".
    const std::size_t from = rest[1] == '!' ? 2 : 1;
    const std::size_t close = rest.find('>', from);
    const std::string_view text =
        rest.substr(from, close == std::string_view::npos ? std::string_view::npos : close - from);
    if (!detail::is_plain_bogus_comment_text(text)) return std::nullopt;
    return Declaration{close == std::string_view::npos ? html.size() : at + close + 1, text};
}

}  // namespace

std::size_t verbatim_text_length(std::string_view html, std::size_t pos) {
    // The bytes that end a run of ASCII the parser keeps: controls but tab and line feed, "<",
    // "&", DEL, and the bytes that begin other characters, told apart below.
    static constexpr std::array<bool, 256> stops = [] {
        std::array<bool, 256> table{};
        for (std::size_t c = 0; c < 256; ++c) {
            table[c] = (c < 0x20 && c != '\n' && c != '\t') || c == '<' || c == '&' || c >= 0x7F;
        }
        return table;
    }();
    const std::size_t start = pos;
    while (pos < html.size()) {
        const auto c = static_cast<unsigned char>(html[pos]);
        if (!stops[c]) {
            ++pos;
            continue;
        }
        if (c < 0x80) break;
        const auto d = text::decode_utf8(html, pos);
        if (!d.valid || d.code_point < 0xA0 || (d.code_point >= 0xFDD0 && d.code_point <= 0xFDEF) ||
            (d.code_point & 0xFFFE) == 0xFFFE) {
            break;
        }
        pos += d.length;
    }
    return pos - start;
}

bool is_unclosed_start_tag(std::string_view html) {
    return html.size() >= 2 && html[0] == '<' && is_ascii_letter(html[1]) &&
           end_of_start_tag(html, 0) == std::string_view::npos;
}

std::optional<PlainInlineMarkup> plain_inline_markup(std::string_view html, bool raw_text_parent) {
    if (!may_be_plain_inline_markup(html)) return std::nullopt;
    PlainInlineMarkup kept;
    std::string_view open;  // the `code` or `kbd` element text goes into, if any
    // Text for the output: as it is in a raw-text parent, else escaped.
    auto put_text = [&](std::string_view text, std::string_view escaped) {
        if (raw_text_parent && open.empty()) {
            kept.html += text;
        } else {
            kept.html += escaped;
        }
    };
    for (std::size_t i = 0; i < html.size();) {
        if (const std::size_t n = verbatim_text_length(html, i); n > 0) {
            kept.text.append(html, i, n);
            if (raw_text_parent && open.empty()) {
                kept.html.append(html, i, n);
            } else {
                append_escaped_text(html.substr(i, n), kept.html);
            }
            i += n;
            continue;
        }
        // "&" not followed by what may begin a reference, and "<" not followed by what begins
        // markup, stand for themselves.
        if (html[i] == '&') {
            if (i + 1 < html.size() && (is_ascii_alphanumeric(html[i + 1]) || html[i + 1] == '#')) return std::nullopt;
            kept.text += '&';
            put_text("&", "&amp;");
            ++i;
            continue;
        }
        if (html[i] != '<') return std::nullopt;
        if (!begins_markup(html, i)) {
            kept.text += '<';
            put_text("<", "&lt;");
            ++i;
            continue;
        }
        if (html[i + 1] == '!' || html[i + 1] == '?') {
            const auto declaration = read_declaration(html, i);
            if (!declaration) return std::nullopt;
            if (declaration->comment) {
                kept.html += "<!--";
                kept.html += *declaration->comment;
                kept.html += "-->";
            }
            i = declaration->end;
            continue;
        }
        if (i + 2 >= html.size()) return std::nullopt;
        if (const auto tag = code_or_kbd_tag(html.substr(i))) {
            // An end tag of an element that is not open is ignored.
            if (tag->closes && open != tag->name) {
                i += tag->length;
                continue;
            }
            if (!tag->closes && !open.empty()) return std::nullopt;
            open = tag->closes ? std::string_view() : tag->name;
            kept.html.append(html, i, tag->length);
            i += tag->length;
            continue;
        }
        if (is_ascii_letter(html[i + 1])) {
            std::size_t name_end = i + 1;
            while (name_end < html.size() && !detail::is_ascii_blank(html[name_end]) && html[name_end] != '/' &&
                   html[name_end] != '>') {
                ++name_end;
            }
            if (!is_ignored_start_tag_name(html.substr(i + 1, name_end - i - 1))) return std::nullopt;
            const std::size_t end = end_of_start_tag(html, i);
            if (end == std::string_view::npos) return std::nullopt;
            i = end;
            continue;
        }
        if (html[i + 1] != '/' || !is_ascii_letter(html[i + 2])) return std::nullopt;
        std::size_t end = i + 2;
        while (end < html.size() && (is_ascii_letter(html[end]) || (html[end] >= '0' && html[end] <= '9'))) ++end;
        if (end >= html.size() || html[end] != '>') return std::nullopt;
        // An end tag of `p` makes an empty paragraph, one of `br` a line break.
        const std::string_view name = html.substr(i + 2, end - i - 2);
        if (name.size() <= 2 && (name[0] == 'p' || name[0] == 'P' || name[0] == 'b' || name[0] == 'B')) {
            return std::nullopt;
        }
        i = end + 1;
    }
    // The end of the input closes an open element.
    if (!open.empty()) {
        kept.html += "</";
        kept.html += open;
        kept.html += '>';
    }
    return kept;
}

}  // namespace base::html

/*
 * Turns a plain, well-formed HTML document into its serialised form in one forward pass, without
 * building a tree. The writer reads the markup through a single position, and a mode says which
 * part of the document that position is in; output goes straight to the result string, along with
 * the title and the place of each link target. Wherever the tree builder would repair, move or
 * reopen something, or the tables do not cover the input, a step returns false and the whole
 * document is given up, partial output included. The order of checks therefore matters less than
 * that no doubtful case gets through as true.
 */
#include "base/html/plain_document.hpp"

#include "base/html/char_reference.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/text/utf8.hpp"
#include "comment_text.hpp"

namespace base::html {

namespace {
namespace plain {

// Plain ASCII tests instead of the `<cctype>` calls, which depend on the locale and must not be
// given a negative char, as bytes past ASCII can be.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
// Space, tab and line feed: the white space taken here (form feeds and carriage returns are not).
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Bytes past ASCII come back unchanged, so UTF-8 sequences pass through intact.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded. `lower_name` must be lower case already, or an upper-case letter in it
// can match nothing.
bool equals_ignoring_case(std::string_view text, std::string_view lower_name) {
    if (text.size() != lower_name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_name[i]) return false;
    return true;
}

// What an element of the body is to the tree builder, as far as the markup taken here goes.
enum class Role : std::uint8_t {
    Refused,    // anything the builder may close, move, reopen or read in another mode
    Phrasing,   // pushed and popped, nothing more
    Block,      // special; closes an open `p` first (refused while one is open)
    Heading,    // a block that also closes a heading it is opened in (refused there)
    ListItem,   // `li`: a block that closes an open list item (refused there)
    DefItem,    // `dd`, `dt`: the same for their own kind
    Pre,        // a block whose first line feed is dropped
    Anchor,     // `a`: refused inside another
    Button,     // refused inside another; special
    Void,       // no children, no end tag
    BlockVoid,  // `hr`: void, and closes an open `p`
    RawText,    // `style`, `script`: text to the end tag as it is
    Title,      // text to the end tag, references decoded
};

// A row of the role table; the name is in lower case, as tags are read.
struct NamedRole {
    std::string_view name;
    Role role;
};

// Sorted by name.
constexpr std::array kRoles{
    NamedRole{"a", Role::Anchor},          NamedRole{"abbr", Role::Phrasing},    NamedRole{"address", Role::Block},
    NamedRole{"area", Role::Void},         NamedRole{"article", Role::Block},    NamedRole{"aside", Role::Block},
    NamedRole{"audio", Role::Phrasing},    NamedRole{"b", Role::Phrasing},       NamedRole{"bdi", Role::Phrasing},
    NamedRole{"bdo", Role::Phrasing},      NamedRole{"big", Role::Phrasing},     NamedRole{"blockquote", Role::Block},
    NamedRole{"br", Role::Void},           NamedRole{"button", Role::Button},    NamedRole{"canvas", Role::Phrasing},
    NamedRole{"center", Role::Block},      NamedRole{"cite", Role::Phrasing},    NamedRole{"code", Role::Phrasing},
    NamedRole{"data", Role::Phrasing},     NamedRole{"dd", Role::DefItem},       NamedRole{"del", Role::Phrasing},
    NamedRole{"details", Role::Block},     NamedRole{"dfn", Role::Phrasing},     NamedRole{"dir", Role::Block},
    NamedRole{"div", Role::Block},         NamedRole{"dl", Role::Block},         NamedRole{"dt", Role::DefItem},
    NamedRole{"em", Role::Phrasing},       NamedRole{"embed", Role::Void},       NamedRole{"fieldset", Role::Block},
    NamedRole{"figcaption", Role::Block},  NamedRole{"figure", Role::Block},     NamedRole{"font", Role::Phrasing},
    NamedRole{"footer", Role::Block},      NamedRole{"h1", Role::Heading},       NamedRole{"h2", Role::Heading},
    NamedRole{"h3", Role::Heading},        NamedRole{"h4", Role::Heading},       NamedRole{"h5", Role::Heading},
    NamedRole{"h6", Role::Heading},        NamedRole{"header", Role::Block},     NamedRole{"hgroup", Role::Block},
    NamedRole{"hr", Role::BlockVoid},      NamedRole{"i", Role::Phrasing},       NamedRole{"img", Role::Void},
    NamedRole{"input", Role::Void},        NamedRole{"ins", Role::Phrasing},     NamedRole{"kbd", Role::Phrasing},
    NamedRole{"label", Role::Phrasing},    NamedRole{"li", Role::ListItem},      NamedRole{"link", Role::Void},
    NamedRole{"main", Role::Block},        NamedRole{"map", Role::Phrasing},     NamedRole{"mark", Role::Phrasing},
    NamedRole{"menu", Role::Block},        NamedRole{"meta", Role::Void},        NamedRole{"meter", Role::Phrasing},
    NamedRole{"nav", Role::Block},         NamedRole{"ol", Role::Block},         NamedRole{"output", Role::Phrasing},
    NamedRole{"p", Role::Block},           NamedRole{"picture", Role::Phrasing}, NamedRole{"pre", Role::Pre},
    NamedRole{"progress", Role::Phrasing}, NamedRole{"q", Role::Phrasing},       NamedRole{"s", Role::Phrasing},
    NamedRole{"samp", Role::Phrasing},     NamedRole{"script", Role::RawText},   NamedRole{"section", Role::Block},
    NamedRole{"small", Role::Phrasing},    NamedRole{"source", Role::Void},      NamedRole{"span", Role::Phrasing},
    NamedRole{"strike", Role::Phrasing},   NamedRole{"strong", Role::Phrasing},  NamedRole{"style", Role::RawText},
    NamedRole{"sub", Role::Phrasing},      NamedRole{"summary", Role::Block},    NamedRole{"sup", Role::Phrasing},
    NamedRole{"time", Role::Phrasing},     NamedRole{"title", Role::Title},      NamedRole{"track", Role::Void},
    NamedRole{"tt", Role::Phrasing},       NamedRole{"u", Role::Phrasing},       NamedRole{"ul", Role::Block},
    NamedRole{"var", Role::Phrasing},      NamedRole{"video", Role::Phrasing},   NamedRole{"wbr", Role::Void},
};

// Constexpr so that the assertion below can check the order while compiling. `role_of` searches by
// halving, and a row out of place could make it miss names that are in the table.
constexpr bool by_name(const NamedRole& a, const NamedRole& b) { return a.name < b.name; }
static_assert(std::is_sorted(kRoles.begin(), kRoles.end(), by_name));

Role role_of(std::string_view name) {
    // Finds the first row not less than `name`, which is a match only if it is equal. "table" has
    // no row and no "-", so it is refused; "x-card" has no row either but counts as phrasing. A
    // new row widens what is accepted, so its role must hold wherever the body can contain it.
    const auto it = std::lower_bound(kRoles.begin(), kRoles.end(), name,
                                     [](const NamedRole& r, std::string_view n) { return r.name < n; });
    if (it != kRoles.end() && it->name == name) return it->role;
    // A custom element (its name holds "-") is phrasing to the tree builder.
    return name.find('-') != std::string_view::npos ? Role::Phrasing : Role::Refused;
}

// Whether the tree builder counts an element of this role as special (the end of the walk that
// looks for a list item to close).
bool is_special(Role role) { return role != Role::Phrasing && role != Role::Anchor; }

// A row of the reference table: the name without "&" and ";", and the UTF-8 text it stands for.
struct NamedChar {
    std::string_view name;
    std::string_view text;
};

// Named references taken, sorted by name (each with its ";").
constexpr std::array kNamedChars{
    NamedChar{"amp", "&"},         NamedChar{"apos", "'"},      NamedChar{"bull", "\u2022"},
    NamedChar{"copy", "\u00A9"},   NamedChar{"deg", "\u00B0"},   NamedChar{"gt", ">"},
    NamedChar{"hellip", "\u2026"}, NamedChar{"laquo", "\u00AB"}, NamedChar{"ldquo", "\u201C"},
    NamedChar{"lsquo", "\u2018"},  NamedChar{"lt", "<"},         NamedChar{"mdash", "\u2014"},
    NamedChar{"middot", "\u00B7"}, NamedChar{"nbsp", "\u00A0"},  NamedChar{"ndash", "\u2013"},
    NamedChar{"quot", "\""},        NamedChar{"raquo", "\u00BB"}, NamedChar{"rdquo", "\u201D"},
    NamedChar{"reg", "\u00AE"},    NamedChar{"rsquo", "\u2019"}, NamedChar{"times", "\u00D7"},
    NamedChar{"trade", "\u2122"},
};

constexpr bool by_char_name(const NamedChar& a, const NamedChar& b) { return a.name < b.name; }
// `named_char` searches by halving too, so it needs this order. It is byte order, in which "lt"
// comes before "mdash" and upper case would come before lower.
static_assert(std::is_sorted(kNamedChars.begin(), kNamedChars.end(), by_char_name));

// The text of `&name;` when the table takes the name; empty otherwise.
std::string_view named_char(std::string_view name) {
    const auto it = std::lower_bound(kNamedChars.begin(), kNamedChars.end(), name,
                                     [](const NamedChar& n, std::string_view s) { return n.name < s; });
    return it == kNamedChars.end() || it->name != name ? std::string_view{} : it->text;
}

// The reference at `text[pos]` ("&") appended decoded to `out`, `pos` past it; false for a
// reference not taken here. An "&" that begins no reference is appended as it is.
bool take_reference(std::string_view text, std::size_t& pos, std::string& out, ReferenceContext context) {
    // The table lookup is handed over as a function, so names outside the table are not decoded by
    // this path.
    return take_char_reference(text, pos, out, context, &named_char);
}

// `text` with its references decoded into `out`; false where it holds a byte or reference not
// taken here. "<" stands for itself.
bool decode_into(std::string_view text, std::string& out, ReferenceContext context) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Copies the longest run that needs no decoding, then deals with the one byte that ended
        // it. For `a&lt;b` that is "a", then the reference as "<", then "b", giving `a<b`. The
        // text is added to whatever `out` holds, so callers clear it first, and on false a partial
        // result stays in it.
        const std::size_t n = verbatim_text_length(text, i);
        out.append(text.substr(i, n));
        i += n;
        if (i == text.size()) break;
        if (text[i] == '<') {
            out.push_back('<');
            ++i;
        } else if (text[i] != '&' || !take_reference(text, i, out, context)) {
            return false;
        }
    }
    return true;
}

// Whether `text` is made of bytes the parser keeps as they are, "<" and "&" included.
bool is_kept_raw(std::string_view text) {
    // The same walk as in `decode_into` without decoding: script and style text has no references,
    // so "<" and "&" are stepped over and any other byte that stops a run refuses the text.
    std::size_t i = 0;
    while (i < text.size()) {
        i += verbatim_text_length(text, i);
        if (i == text.size()) break;
        if (text[i] != '<' && text[i] != '&') return false;
        ++i;
    }
    return true;
}

// One attribute as read: the name in lower case, the value already decoded. An attribute without a
// value has an empty one.
struct TagAttribute {
    std::string name;
    std::string value;
};

// A start tag as read, before its attributes are put in order for writing.
struct Tag {
    std::string name;
    std::vector<TagAttribute> attrs;
    bool self_closing = false;
};

// Narrower than what HTML allows in attribute names. `data-x`, `xlink:href` and `@click` pass; a
// name with any other character ends early, and the character after it then refuses the tag.
bool is_attribute_name_char(char c) { return is_alnum(c) || c == '-' || c == '_' || c == ':' || c == '.' || c == '@'; }

// The modes are only ever left for later ones. Some can be skipped: `<body>` right after `<html>`
// goes from BeforeHead to InBody, and `</html>` without `</body>` goes from InBody to
// AfterAfterBody.
enum class Mode : std::uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    AfterHead,
    InBody,
    AfterBody,
    AfterAfterBody
};

// An element of the body whose end tag is still to come. The role is kept beside the name so that
// walks over the open elements need no table search.
struct OpenElement {
    std::string name;
    Role role;
};

// Holds the state of one conversion and serves for one run, since the result is moved out at the
// end. It keeps only a view of the markup, which must stay alive until `run` returns.
class Writer {
public:
    // Room for the input plus an eighth and 32 bytes, for escapes and supplied tags: 8000 bytes of
    // markup reserve 9032. Output beyond that just makes the string grow.
    explicit Writer(std::string_view in) : in_(in) { doc_.html.reserve(in.size() + in.size() / 8 + 32); }

    // Steps until the input is used up. A step that returns true has moved the position or the
    // mode, or has reached the end, which is what makes the loop finish; a new case in `step` must
    // keep to that.
    std::optional<PlainDocument> run() {
        while (at_ < in_.size()) {
            if (!step()) return std::nullopt;
        }
        // The input may end after the body, or inside it when no element is left open, since the
        // end of input then closes body and html. `<p>text` at the end is refused because `open_`
        // still holds the `p`, and input that ends before the body is refused as well.
        if (mode_ != Mode::AfterBody && mode_ != Mode::AfterAfterBody && !(mode_ == Mode::InBody && open_.empty()))
            return std::nullopt;
        // The body's end is written only here, after the white space held back. `</body>` and
        // `</html>` each followed by a line feed thus come out as two line feeds and then
        // `</body></html>`.
        out().append(after_body_);
        out().append("</body></html>");
        return std::move(doc_);
    }

private:
    std::string& out() { return doc_.html; }

    // Gives the size of the input when nothing but blanks is left, so callers compare with it
    // before they index.
    std::size_t blanks_from(std::size_t i) const {
        while (i < in_.size() && is_blank(in_[i])) ++i;
        return i;
    }
    // A "<" must be followed by a letter to open a tag. `a < b` in the body therefore matches none
    // of the three tests here and is refused.
    bool at_start_tag() const { return at_ + 1 < in_.size() && in_[at_] == '<' && is_letter(in_[at_ + 1]); }
    bool at_end_tag() const { return in_.substr(at_).starts_with("</"); }
    bool at_comment() const { return in_.substr(at_).starts_with("<!--"); }

    // Handles one construct, or one change of mode. On false the position and the output may be
    // half changed, which does no harm because `run` then drops everything.
    bool step() {
        switch (mode_) {
            case Mode::Initial: {
                // White space before the doctype, before `<html>` and before the head is dropped,
                // as the tree builder does. A comment in any of these places is refused, by the
                // test for a start tag.
                at_ = blanks_from(at_);
                if (!take_doctype()) return false;
                mode_ = Mode::BeforeHtml;
                return true;
            }
            case Mode::BeforeHtml: {
                at_ = blanks_from(at_);
                if (at_ == in_.size()) return false;
                if (!at_start_tag() || !read_start_tag() || tag_.name != "html" || tag_.self_closing) return false;
                write_start_tag();
                mode_ = Mode::BeforeHead;
                return true;
            }
            case Mode::BeforeHead: {
                at_ = blanks_from(at_);
                if (at_ == in_.size()) return false;
                if (!at_start_tag() || !read_start_tag() || tag_.self_closing) return false;
                if (tag_.name == "head") {
                    write_start_tag();
                    mode_ = Mode::InHead;
                    return true;
                }
                if (tag_.name != "body") return false;
                // The tree builder puts in a head when the markup has none, so an empty one is
                // written for it.
                out().append("<head></head>");
                return open_body();
            }
            case Mode::InHead: return head_step();
            case Mode::AfterHead: {
                const std::size_t text = blanks_from(at_);
                // Unlike the blanks before the head, those between head and body stay in the tree
                // as text of the html element, so they are copied.
                out().append(in_.substr(at_, text - at_));
                at_ = text;
                if (at_ == in_.size()) return false;
                if (!at_start_tag() || !read_start_tag() || tag_.name != "body" || tag_.self_closing) return false;
                return open_body();
            }
            case Mode::InBody: return body_step();
            case Mode::AfterBody:
            case Mode::AfterAfterBody: {
                // White space after the body's end goes into the body; only `</html>` may follow.
                const std::size_t text = blanks_from(at_);
                after_body_.append(in_.substr(at_, text - at_));
                at_ = text;
                if (at_ == in_.size()) return true;
                // Only in AfterBody, so a second `</html>` is refused.
                if (mode_ == Mode::AfterBody && take_end_tag("html")) {
                    mode_ = Mode::AfterAfterBody;
                    return true;
                }
                return false;
            }
        }
        return false;
    }

    // Accepts an absent doctype, leaving output and position alone, or `<!DOCTYPE html>` in any
    // case with blanks around the name. One with a public or system identifier is refused, because
    // after "html" only blanks and ">" may follow.
    bool take_doctype() {
        std::string_view rest = in_.substr(at_);
        if (!rest.starts_with("<!") || rest.starts_with("<!--")) return true;  // none
        constexpr std::string_view kDoctype = "doctype";
        if (rest.size() < 2 + kDoctype.size() || !equals_ignoring_case(rest.substr(2, kDoctype.size()), kDoctype))
            return false;
        std::size_t i = at_ + 2 + kDoctype.size();
        const std::size_t name = blanks_from(i);
        // At least one blank must stand before the name. The length is checked before the four
        // letters are compared.
        if (name == i || name + 4 > in_.size() || !equals_ignoring_case(in_.substr(name, 4), "html")) return false;
        i = blanks_from(name + 4);
        if (i >= in_.size() || in_[i] != '>') return false;
        out().append("<!DOCTYPE html>");
        at_ = i + 1;
        return true;
    }

    // Writes the tag last read, so `tag_` must still be that of the body; anything to go before it
    // is written by the caller.
    bool open_body() {
        write_start_tag();
        mode_ = Mode::InBody;
        return true;
    }

    // Takes blanks, comments, void metadata, script, style and title. Anything else, text
    // included, would end the head in the tree builder and is refused here, apart from a `body`
    // tag.
    bool head_step() {
        const std::size_t text = blanks_from(at_);
        out().append(in_.substr(at_, text - at_));
        at_ = text;
        if (at_ == in_.size()) return false;
        if (at_comment()) return take_comment();
        if (at_end_tag()) {
            if (!take_end_tag("head")) return false;
            out().append("</head>");
            mode_ = Mode::AfterHead;
            return true;
        }
        if (!at_start_tag() || !read_start_tag()) return false;
        if (tag_.name == "body") {
            if (tag_.self_closing) return false;
            // The markup left out `</head>`, which the `body` tag implies.
            out().append("</head>");
            return open_body();
        }
        // Void elements, so a closing "/" is harmless and is not written. "base" is tested by name
        // because the role table lacks it, which also means a `base` in the body is refused.
        if (tag_.name == "meta" || tag_.name == "link" || tag_.name == "base") {
            write_start_tag();
            return true;
        }
        const Role role = role_of(tag_.name);
        if (tag_.self_closing) return false;
        if (role == Role::RawText) return take_raw_text();
        if (role == Role::Title) return take_title();
        return false;
    }

    // Text is taken first, as a whole run. When the run is empty, the byte at the position is one
    // that needs a decision: a reference, some markup, or a byte not taken.
    bool body_step() {
        const std::size_t text = verbatim_text_length(in_, at_);
        if (text > 0) {
            append_escaped_text(in_.substr(at_, text), out());
            at_ += text;
            return true;
        }
        const char c = in_[at_];
        if (c == '&') {
            // Decoded and then escaped anew, so that different spellings of a character, such as
            // `&#38;` and `&amp;`, come out the same.
            decoded_.clear();
            if (!take_reference(in_, at_, decoded_, ReferenceContext::Text)) return false;
            append_escaped_text(decoded_, out());
            return true;
        }
        if (c != '<') return false;
        if (at_comment()) return take_comment();
        if (at_end_tag()) return body_end_tag();
        if (!at_start_tag() || !read_start_tag()) return false;
        return body_start_tag();
    }

    bool is_open(std::string_view name) const {
        return std::any_of(open_.begin(), open_.end(), [&](const OpenElement& e) { return e.name == name; });
    }

    // Whether the tree builder would close an open list item of `closes` (or, for `dd` and
    // `dt`, of either) before opening a new one: a walk up from the innermost element that stops
    // at any special element but `address`, `div` and `p`.
    bool closes_open_item(Role role) const {
        // In `li` > `ul`, a new `li` meets the `ul` first and is a fresh nested item. In `li` >
        // `div`, the walk passes the `div`, finds the `li` and returns true. `dd` and `dt` share a
        // role, so either finds the other.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->role == role) return true;
            if (is_special(it->role) && it->name != "address" && it->name != "div" && it->name != "p") return false;
        }
        return false;
    }

    // Refuses each start tag that would make the tree builder close something first, so that what
    // is left can be handled by pushing and popping alone. Roles without children are dealt with
    // first and are not pushed.
    bool body_start_tag() {
        const Role role = role_of(tag_.name);
        switch (role) {
            case Role::Refused: return false;
            case Role::Void: write_start_tag(); return true;
            case Role::BlockVoid:
                if (is_open("p")) return false;
                write_start_tag();
                return true;
            // The text and the end tag are consumed together with the start tag, so these elements
            // do not enter `open_`.
            case Role::RawText: return !tag_.self_closing && take_raw_text();
            case Role::Title: return !tag_.self_closing && take_title();
            default: break;
        }
        // HTML ignores the "/" on a non-void element: `<div/>` opens a div that stays open. Such
        // tags are refused rather than read either way.
        if (tag_.self_closing) return false;
        switch (role) {
            case Role::Block:
            case Role::Pre:
                // Looks through all open elements, so `<p><span><div>` is refused too, where the
                // div would close the paragraph.
                if (is_open("p")) return false;
                break;
            case Role::Heading:
                if (is_open("p")) return false;
                // Only the innermost element counts: `<h1><h2>` is refused, while `<h1><span><h2>`
                // nests in the tree builder as well.
                if (!open_.empty() && open_.back().role == Role::Heading) return false;
                break;
            case Role::ListItem:
            case Role::DefItem:
                if (is_open("p") || closes_open_item(role)) return false;
                break;
            case Role::Anchor:
                if (is_open("a")) return false;
                break;
            case Role::Button:
                if (is_open("button")) return false;
                break;
            default: break;
        }
        write_start_tag();
        // After writing, since `tag_` is still whole here; the end tag is matched against this
        // name later.
        open_.push_back({tag_.name, role});
        if (role == Role::Pre && at_ < in_.size()) {
            // The line feed right after the start tag is dropped; a reference there is not taken.
            if (in_[at_] == '\n') ++at_;
            if (at_ < in_.size() && in_[at_] == '&') return false;
        }
        return true;
    }

    bool body_end_tag() {
        std::string name;
        if (!read_end_tag(name)) return false;
        // With nothing open, only the end of the body or of the document can be meant. Both are
        // noted in the mode and not written until `run` ends.
        if (open_.empty()) {
            if (name == "body") {
                mode_ = Mode::AfterBody;
                return true;
            }
            if (name == "html") {
                mode_ = Mode::AfterAfterBody;
                return true;
            }
            return false;
        }
        // An end tag must close the innermost element. `<b><i></b>` would have the tree builder
        // close and reopen formatting elements, so it is refused.
        if (open_.back().name != name) return false;
        out().append("</");
        out().append(name);
        out().push_back('>');
        open_.pop_back();
        return true;
    }

    // `</name>` at the reading position, exactly (the name in any case).
    bool take_end_tag(std::string_view lower_name) {
        std::string name;
        // `read_end_tag` moves the position even when the name turns out to be another, so it is
        // put back here.
        const std::size_t start = at_;
        if (!read_end_tag(name) || name != lower_name) {
            at_ = start;
            return false;
        }
        return true;
    }

    // Adds to `name`, which must come in empty. A blank or attribute before the ">" is refused,
    // and the position moves only on success.
    bool read_end_tag(std::string& name) {
        std::size_t i = at_ + 2;
        if (i >= in_.size() || !is_letter(in_[i])) return false;
        while (i < in_.size() && (is_alnum(in_[i]) || in_[i] == '-')) name.push_back(lower(in_[i++]));
        if (i >= in_.size() || in_[i] != '>') return false;
        at_ = i + 1;
        return true;
    }

    bool take_comment() {
        // The search starts after the opening `<!--`, so its dashes cannot serve as the close.
        // `<!---->` has empty text and passes; in `<!-->` the text begins with ">" and is refused
        // by the check below.
        const std::size_t end = in_.find("-->", at_ + 4);
        if (end == std::string_view::npos) return false;
        const std::string_view text = in_.substr(at_ + 4, end - at_ - 4);
        if (!detail::is_plain_comment_text(text)) return false;
        out().append(in_.substr(at_, end + 3 - at_));
        at_ = end + 3;
        return true;
    }

    // The text of a `script`, `style` or `title` element up to its end tag `</name>`; nothing
    // for an end tag written otherwise.
    std::optional<std::string_view> element_text() {
        const std::string_view name = tag_.name;
        std::size_t i = at_;
        for (;;) {
            const std::size_t close = in_.find("</", i);
            if (close == std::string_view::npos) return std::nullopt;
            const std::size_t after = close + 2 + name.size();
            // For `style`, `</styles>` matches the five letters but goes on with "s", so it is
            // text and the search continues. `</style >` is a real end tag in a form not taken, so
            // it gives nothing.
            if (after < in_.size() && equals_ignoring_case(in_.substr(close + 2, name.size()), name)) {
                const char next = in_[after];
                if (next == '>') {
                    const std::string_view text = in_.substr(at_, close - at_);
                    at_ = after + 1;
                    return text;
                }
                if (is_blank(next) || next == '/' || next == '\f' || next == '\r') return std::nullopt;
            }
            i = close + 2;
        }
    }

    // Written as it stands, with no escaping, since references are not decoded in script and
    // style.
    bool take_raw_text() {
        write_start_tag();
        const std::string name = tag_.name;
        const auto text = element_text();
        if (!text || !is_kept_raw(*text)) return false;
        // `<!--` puts the tokenizer into the escaped states of script data, where a `</script>`
        // may not end the element, so the first end tag found could not be relied on.
        if (name == "script" && text->find("<!--") != std::string_view::npos) return false;
        out().append(*text);
        out().append("</");
        out().append(name);
        out().push_back('>');
        return true;
    }

    bool take_title() {
        write_start_tag();
        const auto text = element_text();
        if (!text) return false;
        decoded_.clear();
        if (!decode_into(*text, decoded_, ReferenceContext::Text)) return false;
        append_escaped_text(decoded_, out());
        out().append("</title>");
        // The first title wins, even an empty one, which is why a flag is kept instead of a test
        // for empty text.
        if (!title_seen_) {
            doc_.title = decoded_;
            title_seen_ = true;
        }
        return true;
    }

    // The start tag at the reading position into `tag_`: name and attributes lower-cased,
    // values decoded, a repeated attribute dropped.
    bool read_start_tag() {
        // Starts afresh, since one tag is reused for the whole document. The caller has checked
        // that a letter follows "<", so the name is not empty.
        tag_.name.clear();
        tag_.attrs.clear();
        tag_.self_closing = false;
        std::size_t i = at_ + 1;
        while (i < in_.size() && (is_alnum(in_[i]) || in_[i] == '-')) tag_.name.push_back(lower(in_[i++]));
        for (;;) {
            if (i >= in_.size()) return false;
            const char c = in_[i];
            if (c == '>') {
                at_ = i + 1;
                return true;
            }
            // A "/" counts only directly before ">". `<br / >` and `<a/b>` are refused.
            if (c == '/') {
                if (i + 1 >= in_.size() || in_[i + 1] != '>') return false;
                tag_.self_closing = true;
                at_ = i + 2;
                return true;
            }
            if (!is_blank(c)) return false;
            // Blanks may be followed by the end of the tag, which the next round handles, or by an
            // attribute, which takes at least one character; either way the loop moves on.
            i = blanks_from(i);
            if (i >= in_.size()) return false;
            if (in_[i] == '>' || in_[i] == '/') continue;
            if (!read_attribute(i)) return false;
        }
    }

    // Leaves `i` just past the attribute, on the byte that `read_start_tag` judges next.
    bool read_attribute(std::size_t& i) {
        TagAttribute attr;
        while (i < in_.size() && is_attribute_name_char(in_[i])) attr.name.push_back(lower(in_[i++]));
        if (attr.name.empty() || i >= in_.size()) return false;
        const std::size_t after_name = blanks_from(i);
        if (after_name < in_.size() && in_[after_name] == '=') {
            i = blanks_from(after_name + 1);
            if (i >= in_.size()) return false;
            std::string_view raw;
            const char quote = in_[i];
            if (quote == '"' || quote == '\'') {
                const std::size_t close = in_.find(quote, i + 1);
                if (close == std::string_view::npos) return false;
                raw = in_.substr(i + 1, close - i - 1);
                i = close + 1;
                // Another attribute must be set apart by white space.
                if (i < in_.size() && !is_blank(in_[i]) && in_[i] != '>' && in_[i] != '/') return false;
            } else {
                const std::size_t start = i;
                // Ends at a blank or ">" only, so `<a href=x/>` has the value "x/" and is not
                // self-closing.
                while (i < in_.size() && !is_blank(in_[i]) && in_[i] != '>') {
                    const char v = in_[i];
                    if (v == '"' || v == '\'' || v == '<' || v == '=' || v == '`') return false;
                    ++i;
                }
                raw = in_.substr(start, i - start);
                // "/" before ">" belongs to a plain value.
            }
            if (!decode_into(raw, attr.value, ReferenceContext::Attribute)) return false;
        } else if (after_name < in_.size() && in_[after_name] != '>' && in_[after_name] != '/' && after_name == i) {
            // No "=" follows, so the value is empty. A name ended by a blank is fine, as in
            // `<input checked disabled>`; a name that runs straight into some other character is
            // refused.
            return false;
        }
        // Checked once the value has been read, since the input must be consumed and be acceptable
        // even when the attribute is dropped. The first one stays.
        const bool repeated = std::any_of(tag_.attrs.begin(), tag_.attrs.end(),
                                          [&](const TagAttribute& a) { return a.name == attr.name; });
        if (!repeated) tag_.attrs.push_back(std::move(attr));
        return true;
    }

    // The tag as the serialiser writes its element: attributes in name order, values escaped.
    void write_start_tag() {
        // Names are unique by now, so an unstable sort still gives one fixed order.
        std::sort(tag_.attrs.begin(), tag_.attrs.end(),
                  [](const TagAttribute& a, const TagAttribute& b) { return a.name < b.name; });
        std::string& o = out();
        o.push_back('<');
        o.append(tag_.name);
        const bool anchor = tag_.name == "a";
        for (const TagAttribute& a : tag_.attrs) {
            o.push_back(' ');
            o.append(a.name);
            o.append("=\"");
            const std::size_t begin = o.size();
            append_escaped_attribute(a.value, o);
            // Records where the escaped value lies in the output, quotes excluded, next to the
            // decoded value. With the tag written from offset 100 and `href` as its first
            // attribute, the value begins at 109. The offsets hold because the output is only ever
            // added to at its end.
            if (anchor && a.name == "href") doc_.hrefs.push_back({begin, o.size(), a.value});
            o.push_back('"');
        }
        o.push_back('>');
    }

    std::string_view in_;
    // Byte offset of what is read next; everything before it has been dealt with.
    std::size_t at_ = 0;
    Mode mode_ = Mode::Initial;
    PlainDocument doc_;
    bool title_seen_ = false;
    // The start tag read last. The next `read_start_tag` overwrites it, so a name needed longer
    // must be copied.
    Tag tag_;
    // Innermost last. `html` and `body` are not in it, so empty means directly in the body.
    std::vector<OpenElement> open_;
    // Scratch for decoded text, kept to reuse its memory; each user clears it first.
    std::string decoded_;
    std::string after_body_;
};

}  // namespace plain
}  // namespace

// Each call has a writer of its own, so nothing carries over from one document to the next.
std::optional<PlainDocument> plain_document(std::string_view markup) { return plain::Writer(markup).run(); }

}  // namespace base::html

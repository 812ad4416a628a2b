#include <algorithm>
#include <array>
#include <cstdint>

#include "base/html/char_reference.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "md_parser/escape.hpp"
#include "plain_elements.hpp"
#include "raw_tag.hpp"
#include "vantle_markdown/dom_writer.hpp"

namespace vantle_markdown::dom_writer {
namespace {

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool has_white_space(std::string_view text) {
    // ASCII is told byte by byte; past it, by the decoded characters.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
        if (is_ascii_white_space(text[ascii])) return true;
        ++ascii;
    }
    for (std::size_t pos = ascii; pos < text.size();) {
        auto d = base::text::decode_utf8(text, pos);
        if (base::text::is_white_space(d.code_point)) return true;
        pos += d.length;
    }
    return false;
}

// The first of the white-space separated words of the text; empty when it has none.
std::string_view first_word(std::string_view text) {
    // A word of ASCII ended by ASCII is told byte by byte.
    std::size_t pos = 0;
    while (pos < text.size() && is_ascii_white_space(text[pos])) ++pos;
    const std::size_t ascii_start = pos;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80 && !is_ascii_white_space(text[pos])) ++pos;
    if (pos > ascii_start && (pos == text.size() || is_ascii_white_space(text[pos]))) {
        return text.substr(ascii_start, pos - ascii_start);
    }
    std::size_t word_start = std::string_view::npos;
    for (pos = 0; pos < text.size();) {
        const auto d = base::text::decode_utf8(text, pos);
        if (base::text::is_white_space(d.code_point)) {
            if (word_start != std::string_view::npos) return text.substr(word_start, pos - word_start);
        } else if (word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += d.length;
    }
    return word_start == std::string_view::npos ? std::string_view() : text.substr(word_start);
}

// Whether the name begins with a letter that begins one of the names the parser rewrites or
// drops: a quick test before the lists below are searched.
bool may_be_rewritten_by_parser(std::string_view name) {
    if (name.empty()) return false;
    switch (name[0]) {
        case 'b':
        case 'c':
        case 'f':
        case 'h':
        case 'i':
        case 'm':
        case 'n':
        case 's':
        case 't': return true;
        default: return false;
    }
}

// Names the fragment parser, in a body context, does not insert as an element of that name
// with its attributes as written. Told by the length first: most names are of none of them.
bool is_rewritten_by_parser(std::string_view name) {
    switch (name.size()) {
        case 2: return name == "td" || name == "th" || name == "tr";
        case 3: return name == "col" || name == "svg";
        case 4: return name == "body" || name == "head" || name == "html" || name == "math";
        case 5: return name == "frame" || name == "image" || name == "tbody" || name == "tfoot" || name == "thead";
        case 7: return name == "caption" || name == "isindex";
        case 8: return name == "colgroup" || name == "frameset" || name == "noframes" || name == "template";
        default: return false;
    }
}

// Names whose lone opening tag the fragment parser, in a body context, drops (or, for
// `image`, renames): no element of that name holds the attributes.
bool is_dropped_alone(std::string_view name) {
    if (!may_be_rewritten_by_parser(name)) return false;
    static constexpr std::array<std::string_view, 14> names = {"body",     "caption", "col",   "colgroup", "frame",
                                                               "frameset", "head",    "image", "tbody",    "td",
                                                               "tfoot",    "th",      "thead", "tr"};
    return std::binary_search(names.begin(), names.end(), name);
}

bool is_tag_name(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool is_attr_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':' || c == '.';
}

// Out of line, as most tags have at most one attribute.
[[gnu::noinline]] void sort_attr_list(std::vector<base::html::Attribute>& attrs) {
    std::sort(attrs.begin(), attrs.end(), base::html::attribute_less);
}

// Attributes written as name, name="value", name='value' or name=value, with blanks about
// the "=", and no character references, as the HTML parser would read them; none when the
// text needs the parser. `slash_follows`: the tag's text goes on with "/" after `rest`, which
// an unquoted value at its end would take.
std::optional<std::vector<base::html::Attribute>> read_simple_attrs(std::string_view rest, bool slash_follows) {
    std::vector<base::html::Attribute> attrs;
    std::size_t pos = 0;
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    auto skip_blanks = [&] {
        while (pos < rest.size() && is_blank(rest[pos])) ++pos;
    };
    // References are decoded, carriage returns and NULs replaced by the parser.
    auto needs_parser = [](std::string_view value) {
        return value.find_first_of(std::string_view("&\r\0", 3)) != std::string_view::npos;
    };
    while (true) {
        skip_blanks();
        if (pos >= rest.size()) break;
        const std::size_t name_start = pos;
        while (pos < rest.size() && is_attr_name_char(rest[pos])) ++pos;
        if (pos == name_start) return std::nullopt;
        std::string name = base::text::ascii_lowercase(rest.substr(name_start, pos - name_start));
        if (pos < rest.size() && !is_blank(rest[pos]) && rest[pos] != '=') return std::nullopt;
        skip_blanks();
        std::string value;
        if (pos < rest.size() && rest[pos] == '=') {
            ++pos;
            skip_blanks();
            if (pos >= rest.size()) return std::nullopt;
            const char quote = rest[pos];
            if (quote == '"' || quote == '\'') {
                const std::size_t close = rest.find(quote, pos + 1);
                if (close == std::string_view::npos) return std::nullopt;
                value = std::string(rest.substr(pos + 1, close - pos - 1));
                pos = close + 1;
                if (pos < rest.size() && !is_blank(rest[pos])) return std::nullopt;
            } else {
                const std::size_t value_start = pos;
                while (pos < rest.size() && !is_blank(rest[pos])) {
                    const char c = rest[pos];
                    if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`' || c == '/') return std::nullopt;
                    ++pos;
                }
                if (pos == rest.size() && slash_follows) return std::nullopt;
                value = std::string(rest.substr(value_start, pos - value_start));
            }
            if (needs_parser(value)) return std::nullopt;
        }
        const bool seen = std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.name == name; });
        if (!seen) attrs.push_back({base::html::AttrNamespace::None, std::move(name), std::move(value)});
    }
    if (attrs.size() > 1) sort_attr_list(attrs);
    return attrs;
}

bool is_html_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

enum class NameKind { Other, Phrasing, Void, Block, ListItem, DefinitionPart };

struct NamedKind {
    std::string_view name;
    NameKind kind;
};

// The elements a self-contained line may hold: each inserted as written, none that the parser
// treats specially beyond closing an open `p` (blocks) or an open item of its list. By name.
constexpr std::array<NamedKind, 50> name_kinds = {{
    {"a", NameKind::Phrasing},      {"abbr", NameKind::Phrasing},    {"address", NameKind::Block},
    {"article", NameKind::Block},   {"aside", NameKind::Block},      {"b", NameKind::Phrasing},
    {"bdi", NameKind::Phrasing},    {"bdo", NameKind::Phrasing},     {"blockquote", NameKind::Block},
    {"br", NameKind::Void},         {"center", NameKind::Block},     {"cite", NameKind::Phrasing},
    {"code", NameKind::Phrasing},   {"data", NameKind::Phrasing},    {"dd", NameKind::DefinitionPart},
    {"del", NameKind::Phrasing},    {"details", NameKind::Block},    {"dfn", NameKind::Phrasing},
    {"div", NameKind::Block},       {"dl", NameKind::Block},         {"dt", NameKind::DefinitionPart},
    {"em", NameKind::Phrasing},     {"figcaption", NameKind::Block}, {"figure", NameKind::Block},
    {"footer", NameKind::Block},    {"header", NameKind::Block},     {"i", NameKind::Phrasing},
    {"img", NameKind::Void},        {"ins", NameKind::Phrasing},     {"kbd", NameKind::Phrasing},
    {"li", NameKind::ListItem},     {"main", NameKind::Block},       {"mark", NameKind::Phrasing},
    {"nav", NameKind::Block},       {"ol", NameKind::Block},         {"p", NameKind::Block},
    {"q", NameKind::Phrasing},      {"s", NameKind::Phrasing},       {"samp", NameKind::Phrasing},
    {"section", NameKind::Block},   {"small", NameKind::Phrasing},   {"span", NameKind::Phrasing},
    {"strong", NameKind::Phrasing}, {"sub", NameKind::Phrasing},     {"sup", NameKind::Phrasing},
    {"time", NameKind::Phrasing},   {"u", NameKind::Phrasing},       {"ul", NameKind::Block},
    {"var", NameKind::Phrasing},    {"wbr", NameKind::Void},
}};

// Where the entries of each first letter begin in the table, and (last) its end: the entries
// of letter c are those from `letter_starts[c - 'a']` to the next letter's start.
constexpr std::array<std::uint8_t, 27> letter_starts = [] {
    std::array<std::uint8_t, 27> starts{};
    std::size_t i = 0;
    for (std::size_t letter = 0; letter < 26; ++letter) {
        starts[letter] = static_cast<std::uint8_t>(i);
        while (i < name_kinds.size() && static_cast<std::size_t>(name_kinds[i].name[0] - 'a') == letter) ++i;
    }
    starts[26] = static_cast<std::uint8_t>(i);
    return starts;
}();
static_assert(letter_starts[26] == name_kinds.size(), "the table's names begin with ASCII letters, in order");

// The table's entry of the name, or null: looked for among the few of its first letter.
const NamedKind* find_kind(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return nullptr;
    const std::size_t letter = static_cast<std::size_t>(name[0] - 'a');
    for (std::size_t i = letter_starts[letter]; i < letter_starts[letter + 1]; ++i) {
        if (name_kinds[i].name == name) return &name_kinds[i];
    }
    return nullptr;
}

NameKind kind_of(std::string_view name) {
    const NamedKind* entry = find_kind(name);
    return entry != nullptr ? entry->kind : NameKind::Other;
}

// A lower-cased tag name, short enough for every name of the table.
struct ShortName {
    std::array<char, 12> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
};

// The lower-cased tag name at `pos`, which ends at a blank, "/" or ">"; empty when it ends
// otherwise or is longer than any name of the table.
ShortName read_tag_name(std::string_view html, std::size_t& pos) {
    ShortName name;
    bool too_long = false;
    while (pos < html.size() && ((html[pos] >= 'a' && html[pos] <= 'z') || (html[pos] >= 'A' && html[pos] <= 'Z') ||
                                 (html[pos] >= '0' && html[pos] <= '9') || html[pos] == '-')) {
        if (name.size == name.bytes.size()) too_long = true;
        if (!too_long)
            name.bytes[name.size++] =
                static_cast<char>(html[pos] >= 'A' && html[pos] <= 'Z' ? html[pos] + 32 : html[pos]);
        ++pos;
    }
    if (too_long || pos >= html.size() || !(is_html_blank(html[pos]) || html[pos] == '/' || html[pos] == '>'))
        return {};
    return name;
}

// Attributes up to the tag's end, written plainly (name, name="v", name='v' or name=v); the
// position after ">" and whether the tag ended in "/>". False for anything else.
bool skip_plain_attrs(std::string_view html, std::size_t& pos, bool& self_closing) {
    auto is_value_char = [](char c) {
        return !is_html_blank(c) && c != '"' && c != '\'' && c != '=' && c != '<' && c != '>' && c != '`';
    };
    while (true) {
        while (pos < html.size() && is_html_blank(html[pos])) ++pos;
        if (pos >= html.size()) return false;
        if (html[pos] == '>') {
            ++pos;
            self_closing = false;
            return true;
        }
        if (html.substr(pos, 2) == "/>") {
            pos += 2;
            self_closing = true;
            return true;
        }
        const std::size_t name_start = pos;
        while (pos < html.size() && is_attr_name_char(html[pos])) ++pos;
        if (pos == name_start) return false;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            if (pos >= html.size()) return false;
            if (html[pos] == '"' || html[pos] == '\'') {
                const std::size_t close = html.find(html[pos], pos + 1);
                if (close == std::string_view::npos) return false;
                pos = close + 1;
            } else {
                const std::size_t value_start = pos;
                while (pos < html.size() && is_value_char(html[pos])) ++pos;
                if (pos == value_start) return false;
            }
        }
        if (pos >= html.size() || !(is_html_blank(html[pos]) || html[pos] == '>' || html[pos] == '/')) return false;
    }
}

// How an opening tag is read: as the parser reads it alone in a body (by the parser itself
// where the plain reading does not do), or only as written, for a tag the parser keeps as
// written where it stands (none when that needs the parser).
enum class TagReading { AloneInBody, AsWritten };

bool is_tag_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A byte of an unquoted value read without the parser: printable ASCII that the parser keeps
// as it is and that ends no value.
bool is_plain_value_char(char c) {
    if (c <= ' ' || c >= 0x7f) return false;
    switch (c) {
        case '"':
        case '\'':
        case '<':
        case '=':
        case '>':
        case '`':
        case '/':
        case '&': return false;
        default: return true;
    }
}

// Whether the tag `t`, whose last byte is its ">", ends at `pos`: at that ">" or at "/>".
bool ends_tag_at(std::string_view t, std::size_t pos) {
    return pos + 1 == t.size() || (pos + 2 == t.size() && t[pos] == '/');
}

// A quoted attribute value holding "&", its references decoded into `out`; false when one is
// of a form left to the parser.
[[gnu::noinline]] bool decode_attribute_value(std::string_view value, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t amp = std::min(value.find('&', i), value.size());
        out.append(value.substr(i, amp - i));
        i = amp;
        if (i < value.size() && !base::html::take_char_reference(value, i, out, base::html::ReferenceContext::Attribute,
                                                                   &md_parser::named_character_reference))
            return false;
    }
    return true;
}

// The attribute at `pos` of a tag written plainly, as `read_simple_attrs` reads it: a name
// followed by a blank or the tag's end, or a value after "=" and blanks, quoted (no carriage
// returns or NULs, and no references unless `decode`: then those `decode_attribute_value`
// takes) or of plain bytes, followed by the same. Added unless its name is there already;
// `pos` is moved past it. False when it is written otherwise.
bool read_plain_attr(std::string_view t, std::size_t& pos, std::vector<base::html::Attribute>& attrs, bool decode) {
    const std::size_t name_start = pos;
    while (is_attr_name_char(t[pos])) ++pos;
    if (pos == name_start) return false;
    const std::string_view written_name = t.substr(name_start, pos - name_start);
    std::size_t at = pos;
    while (is_html_blank(t[at])) ++at;
    std::string_view value;
    std::string decoded;
    if (t[at] == '=') {
        pos = at + 1;
        while (is_html_blank(t[pos])) ++pos;
        const char quote = t[pos];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = t.find(quote, pos + 1);
            if (close == std::string_view::npos) return false;
            value = t.substr(pos + 1, close - pos - 1);
            const std::size_t special = value.find_first_of(std::string_view("&\r\0", 3));
            if (special != std::string_view::npos) {
                if (!decode || value.find_first_of(std::string_view("\r\0", 2), special) != std::string_view::npos ||
                    !decode_attribute_value(value, decoded))
                    return false;
                value = decoded;
            }
            pos = close + 1;
        } else {
            const std::size_t value_start = pos;
            while (is_plain_value_char(t[pos])) ++pos;
            // The parser takes a "/" before the tag's ">" into the value.
            if (pos == value_start || t[pos] == '/') return false;
            value = t.substr(value_start, pos - value_start);
        }
    }
    if (!is_html_blank(t[pos]) && !ends_tag_at(t, pos)) return false;
    std::string name = base::text::ascii_lowercase(written_name);
    const bool seen = std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.name == name; });
    if (!seen) attrs.push_back({base::html::AttrNamespace::None, std::move(name), std::string(value)});
    return true;
}

// An opening tag written plainly, read in one pass: "<", a name of ASCII letters, digits and
// "-", attributes each after blanks, then ">" or "/>" ending the text. It reads as the general
// reading reads it. None when it is written otherwise or, read alone in a body, names an
// element the parser rewrites.
std::optional<RawOpenTag> read_plain_open_tag(std::string_view t, TagReading reading) {
    if (!starts_with_open_tag(t) || t.back() != '>') return std::nullopt;
    // The text ends in ">", which stops every scan below.
    std::size_t pos = 1;
    while (is_tag_name_char(t[pos])) ++pos;
    RawOpenTag tag;
    tag.name = base::text::ascii_lowercase(t.substr(1, pos - 1));
    // Alone in a body, the parser drops some of the names it rewrites, and their attributes.
    const bool rewritten = reading == TagReading::AloneInBody && is_rewritten_by_parser(tag.name);
    if (rewritten && !is_dropped_alone(tag.name)) return std::nullopt;
    while (!ends_tag_at(t, pos)) {
        if (!is_html_blank(t[pos])) return std::nullopt;
        while (is_html_blank(t[pos])) ++pos;
        if (ends_tag_at(t, pos)) break;
        if (!read_plain_attr(t, pos, tag.attrs, reading == TagReading::AloneInBody)) return std::nullopt;
    }
    tag.self_closing = pos + 2 == t.size();
    if (rewritten) {
        tag.attrs.clear();
    } else if (tag.attrs.size() > 1) {
        sort_attr_list(tag.attrs);
    }
    return tag;
}

// The same of a tag not written plainly (`t` trimmed). Out of line and apart: the plain reading
// before it, which most tags take, then keeps to a few lines of code.
[[gnu::noinline, gnu::cold]] std::optional<RawOpenTag> read_written_open_tag(std::string_view t, TagReading reading);

std::optional<RawOpenTag> read_open_tag(std::string_view text, TagReading reading) {
    const std::string_view t = base::text::trim(text);
    if (auto plain = read_plain_open_tag(t, reading)) return plain;
    return read_written_open_tag(t, reading);
}

std::optional<RawOpenTag> read_written_open_tag(std::string_view t, TagReading reading) {
    if (!starts_with_open_tag(t) || t.starts_with("</") || t.starts_with("<!--")) return std::nullopt;
    const auto end = find_tag_end(t, 2);
    if (!end) return std::nullopt;
    const std::size_t i = *end;
    const std::size_t j = t[i - 1] == '/' ? i - 1 : i;
    RawOpenTag tag;
    tag.self_closing = t[j] == '/';
    if (!base::text::trim(t.substr(i + 1)).empty()) return std::nullopt;

    std::string_view contents = base::text::trim(t.substr(1, j - 1));
    while (contents.ends_with('/')) contents.remove_suffix(1);
    contents = base::text::trim(contents);
    const std::string_view first = first_word(contents);
    if (first.empty()) return std::nullopt;
    tag.name = base::text::ascii_lowercase(first);

    const bool as_written = reading == TagReading::AsWritten || !is_rewritten_by_parser(tag.name);
    if (is_tag_name(tag.name) && as_written && first.size() == tag.name.size()) {
        const std::string_view after_name = contents.substr(first.size());
        const std::size_t contents_end = static_cast<std::size_t>(contents.data() - t.data()) + contents.size();
        if (auto attrs = read_simple_attrs(after_name, t[contents_end] == '/')) {
            tag.attrs = std::move(*attrs);
            return tag;
        }
    }

    if (reading == TagReading::AsWritten) return std::nullopt;
    if (is_dropped_alone(tag.name)) return tag;
    auto selector = base::html::Selector::parse(tag.name);
    if (!selector) return std::nullopt;
    std::string probe(t.substr(0, i + 1));
    probe += "</";
    probe += tag.name;
    probe += '>';
    const base::html::Dom fragment = base::html::parse_fragment(probe, "body");
    const auto element = selector->select_first(fragment, fragment.root());
    if (element != base::html::no_node) {
        for (const auto& a : fragment.attrs(element)) {
            base::html::Attribute plain;
            plain.name = a.name;
            plain.value = a.value;
            tag.attrs.push_back(std::move(plain));
        }
    }
    return tag;
}

// The opening tag at `pos` ("<" and a letter) as written, and the position after it; none when
// it needs the parser or is not one.
std::optional<RawOpenTag> read_open_tag_at(std::string_view html, std::size_t& pos) {
    const auto end = find_tag_end(html, pos + 2);
    if (!end) return std::nullopt;
    auto tag = read_open_tag(html.substr(pos, *end + 1 - pos), TagReading::AsWritten);
    if (tag) pos = *end + 1;
    return tag;
}

// A `table` opening tag at the start, then `tr` and possibly `td` or `th`, then blanks.
std::optional<std::vector<PlainStep>> read_plain_table_start(std::string_view html) {
    std::vector<PlainStep> steps;
    std::size_t pos = 0;
    auto table = read_open_tag_at(html, pos);
    if (!table || table->name != "table" || table->self_closing) return std::nullopt;
    steps.push_back({PlainStep::Kind::Open, std::move(*table), {}});
    if (!html.substr(pos).starts_with("<tr") || pos + 3 >= html.size()) return std::nullopt;
    auto row = read_open_tag_at(html, pos);
    if (!row || row->name != "tr" || row->self_closing) return std::nullopt;
    RawOpenTag body;
    body.name = "tbody";
    steps.push_back({PlainStep::Kind::Open, std::move(body), {}});
    steps.push_back({PlainStep::Kind::Open, std::move(*row), {}});
    if (html.substr(pos).starts_with("<t") && pos + 3 < html.size()) {
        auto cell = read_open_tag_at(html, pos);
        if (!cell || (cell->name != "td" && cell->name != "th") || cell->self_closing) return std::nullopt;
        steps.push_back({PlainStep::Kind::Open, std::move(*cell), {}});
    }
    const std::string_view rest = html.substr(pos);
    if (!std::all_of(rest.begin(), rest.end(), is_html_blank)) return std::nullopt;
    if (!rest.empty()) steps.push_back({PlainStep::Kind::Text, {}, rest});
    return steps;
}

// The open elements of a piece of markup read without the parser, innermost last; deeper pieces
// are parsed on their own. The names are the table's or literals.
struct OpenNames {
    std::array<std::string_view, 16> names;
    std::size_t depth = 0;
    bool p_open = false;  // a `p` is among them
    bool a_open = false;  // an `a` is among them

    // Reads the closing tag at `pos`, just past its "</", and closes the innermost element with
    // it; false, `pos` anywhere, when it is no closing tag of that element.
    bool close_at(std::string_view html, std::size_t& pos) {
        const ShortName closing = read_tag_name(html, pos);
        const std::string_view name = closing.view();
        while (pos < html.size() && is_html_blank(html[pos])) ++pos;
        if (name.empty() || pos >= html.size() || html[pos] != '>' || depth == 0 || names[depth - 1] != name) {
            return false;
        }
        ++pos;
        --depth;
        if (name == "p") p_open = holds("p");
        if (name == "a") a_open = holds("a");
        return true;
    }
    std::string_view innermost() const { return depth == 0 ? std::string_view() : names[depth - 1]; }
    bool full() const { return depth == names.size(); }
    void open(std::string_view name) {
        if (name == "p") p_open = true;
        if (name == "a") a_open = true;
        names[depth++] = name;
    }

private:
    bool holds(std::string_view name) const {
        return std::find(names.begin(), names.begin() + depth, name) != names.begin() + depth;
    }
};

}  // namespace

std::optional<std::vector<PlainStep>> read_plain_elements(std::string_view html) {
    // References need the parser: ruled out at once.
    if (html.find('&') != std::string_view::npos) return std::nullopt;
    if (html.starts_with("<table")) return read_plain_table_start(html);
    std::vector<PlainStep> steps;
    OpenNames elements;
    bool any_tag = false;
    for (std::size_t pos = 0; pos < html.size();) {
        if (html[pos] != '<') {
            const std::size_t n = base::html::verbatim_text_length(html, pos);
            if (n == 0) return std::nullopt;
            steps.push_back({PlainStep::Kind::Text, {}, html.substr(pos, n)});
            pos += n;
            continue;
        }
        if (pos + 2 >= html.size()) return std::nullopt;
        any_tag = true;
        if (html[pos + 1] == '/') {
            pos += 2;
            if (!elements.close_at(html, pos)) return std::nullopt;
            steps.push_back({PlainStep::Kind::Close, {}, {}});
            continue;
        }
        const char c = html[pos + 1];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
        // The name first: most tags that need the parser are told by it.
        std::size_t name_end = pos + 1;
        const ShortName read = read_tag_name(html, name_end);
        const NamedKind* entry = find_kind(read.view());
        const NameKind kind = entry != nullptr ? entry->kind : NameKind::Other;
        if (kind == NameKind::Other && read.view() != "pre" && read.view() != "style" && read.view() != "script") {
            return std::nullopt;
        }
        auto tag = read_open_tag_at(html, pos);
        if (!tag) return std::nullopt;
        const std::string_view name = tag->name;
        const std::string_view parent = elements.innermost();
        std::string_view stored;
        switch (kind) {
            case NameKind::Void: steps.push_back({PlainStep::Kind::Void, std::move(*tag), {}}); continue;
            case NameKind::Phrasing:
                // An `a` inside another closes it.
                if (name == "a" && elements.a_open) return std::nullopt;
                break;
            case NameKind::Block:
                if (elements.p_open) return std::nullopt;
                break;
            case NameKind::ListItem:
                if (elements.p_open || (parent != "ul" && parent != "ol")) return std::nullopt;
                break;
            case NameKind::DefinitionPart:
                if (elements.p_open || parent != "dl") return std::nullopt;
                break;
            case NameKind::Other:
                // A line feed right after `<pre>` is dropped.
                if (name == "pre") {
                    if (elements.p_open || (pos < html.size() && html[pos] == '\n')) return std::nullopt;
                    stored = "pre";
                    break;
                }
                if (name != "style" && name != "script") return std::nullopt;
                break;
        }
        if (tag->self_closing || elements.full()) return std::nullopt;
        if (kind == NameKind::Other && name != "pre") {
            // Raw text up to its closing tag, or the end.
            const std::size_t close = html.find('<', pos);
            const std::size_t text_end = close == std::string_view::npos ? html.size() : close;
            const std::string_view text = html.substr(pos, text_end - pos);
            if (base::html::verbatim_text_length(text) != text.size()) return std::nullopt;
            const std::string end_tag = "</" + tag->name + ">";
            if (close != std::string_view::npos && !html.substr(close).starts_with(end_tag)) return std::nullopt;
            steps.push_back({PlainStep::Kind::Open, std::move(*tag), {}});
            if (!text.empty()) steps.push_back({PlainStep::Kind::Text, {}, text});
            steps.push_back({PlainStep::Kind::Close, {}, {}});
            pos = close == std::string_view::npos ? html.size() : close + end_tag.size();
            continue;
        }
        elements.open(entry != nullptr ? entry->name : stored);
        steps.push_back({PlainStep::Kind::Open, std::move(*tag), {}});
    }
    if (!any_tag) return std::nullopt;
    return steps;
}

bool is_self_contained_html(std::string_view html) {
    if (!html.starts_with('<')) return false;
    OpenNames elements;
    for (std::size_t pos = 0; pos < html.size();) {
        if (html[pos] != '<') {
            ++pos;
            continue;
        }
        if (pos + 1 >= html.size()) return false;
        if (html[pos + 1] == '/') {
            pos += 2;
            if (!elements.close_at(html, pos)) return false;
            continue;
        }
        ++pos;
        const ShortName read = read_tag_name(html, pos);
        const std::string_view name = read.view();
        bool self_closing = false;
        if (name.empty() || !skip_plain_attrs(html, pos, self_closing)) return false;
        const NamedKind* entry = find_kind(name);
        const NameKind kind = entry != nullptr ? entry->kind : NameKind::Other;
        const std::string_view parent = elements.innermost();
        switch (kind) {
            case NameKind::Other: return false;
            case NameKind::Void: continue;
            case NameKind::Phrasing:
                if (name == "a" && elements.a_open) return false;
                break;
            case NameKind::Block:
                if (elements.p_open) return false;
                break;
            case NameKind::ListItem:
                if (elements.p_open || (parent != "ul" && parent != "ol")) return false;
                break;
            case NameKind::DefinitionPart:
                if (elements.p_open || parent != "dl") return false;
                break;
        }
        if (self_closing || elements.full()) return false;
        elements.open(entry->name);
    }
    return elements.depth == 0;
}

bool parses_alone_as_empty_element(std::string_view name) {
    const NameKind kind = kind_of(name);
    return kind == NameKind::Phrasing || kind == NameKind::Block;
}

bool is_void_element(std::string_view name) {
    static constexpr std::array<std::string_view, 14> names = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
    for (auto n : names) {
        if (n == name) return true;
    }
    return false;
}

std::optional<std::string> close_tag_name(std::string_view text) {
    const std::string_view t = base::text::trim(text);
    // A name of ASCII letters, digits and "-" right between "</" and ">" is the name.
    if (t.size() > 3 && t.starts_with("</") && t.back() == '>' &&
        std::all_of(t.begin() + 2, t.end() - 1, is_tag_name_char)) {
        return base::text::ascii_lowercase(t.substr(2, t.size() - 3));
    }
    if (t.size() <= 1 || !t.starts_with("</") || !t.ends_with(">") || t.size() < 3) return std::nullopt;
    const std::string_view inner = base::text::trim(t.substr(2, t.size() - 3));
    if (inner.empty() || has_white_space(inner) || inner.find('<') != std::string_view::npos) return std::nullopt;
    return base::text::ascii_lowercase(inner);
}

std::optional<RawOpenTag> parse_open_tag(std::string_view text) { return read_open_tag(text, TagReading::AloneInBody); }

}  // namespace vantle_markdown::dom_writer

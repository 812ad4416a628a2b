/*
 * Reads attribute groups and inline sections out of text, and turns groups into highlighting
 * tokens. A recursive-descent reader builds from names and values up to items, groups and
 * sections, and the public functions run a fresh reader for each attempt. Items are views into the
 * input, so the input text must outlive them. Offsets and line numbers carry over from the located
 * input, while the token functions need items whose offsets count from the group's opening brace.
 */
#include "md_ext_attr/extend_attr.hpp"

#include <algorithm>

#include "base/text/utf8.hpp"
#include "char_class.hpp"

namespace md_ext_attr::extend_attr {

Located Located::advance(std::size_t pos) const noexcept { return slice(pos, text.size() - pos); }

Located Located::slice(std::size_t pos, std::size_t len) const noexcept {
    auto skipped = text.substr(0, pos);
    auto newlines = static_cast<std::uint32_t>(std::count(skipped.begin(), skipped.end(), '\n'));
    return Located{text.substr(pos, len), offset + pos, line + newlines};
}

namespace {

// A line break is not a blank, so a group can span lines only inside a quoted value.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_name_char(char c) { return is_ascii_alphanumeric(c) || c == '_' || c == '-'; }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// A recursive-descent reader of one located input. Each rule either advances `pos_` and
// succeeds, or leaves `pos_` where it was and records why it failed.
class Reader {
public:
    // `keep_trail`: record why rules failed (callers that only test for success skip it).
    Reader(Located input, bool keep_trail) : in_(input), keep_trail_(keep_trail) {}

    std::size_t pos() const { return pos_; }
    Located rest() { return slice(pos_, size() - pos_); }
    // Moves the trail out, so it is meant to be called once, after a failure.
    ParseError take_error() { return std::move(error_); }

    void blanks() {
        while (pos_ < size() && is_blank(at(pos_))) ++pos_;
    }

    // One separator is either a comma with optional blanks around it or a run of blanks. The comma
    // is tried first, since taking the blanks alone would leave the comma of "a , b" in front of
    // the next item.
    bool separator() {
        std::size_t save = pos_;
        blanks();
        if (pos_ < size() && at(pos_) == ',') {
            ++pos_;
            blanks();
            return true;
        }
        pos_ = save;
        if (pos_ < size() && is_blank(at(pos_))) {
            blanks();
            return true;
        }
        fail_char(',');
        return false;
    }

    std::optional<Located> name() {
        if (pos_ >= size() || !is_ascii_letter(at(pos_))) return fail_primitive("name");
        std::size_t start = pos_++;
        while (pos_ < size() && is_name_char(at(pos_))) ++pos_;
        return slice(start, pos_ - start);
    }

    // May match nothing, so "k=" gives an empty value. It stops at characters such as a blank, a
    // comma, a quote or a brace.
    Located bare_value() {
        std::size_t start = pos_;
        while (pos_ < size()) {
            char c = at(pos_);
            if (c == '#' || c == '-' || c == '_' || c == '.') {
                ++pos_;
                continue;
            }
            if (is_ascii(c)) {
                if (!is_ascii_alphanumeric(c)) break;
                ++pos_;
                continue;
            }
            // Stopping at an invalid sequence, and otherwise moving by whole characters, keeps the
            // position on a character boundary.
            auto d = base::text::decode_utf8(in_.text, pos_);
            if (!d.valid || !detail::is_unicode_alphanumeric(d.code_point)) break;
            pos_ += d.length;
        }
        return slice(start, pos_ - start);
    }

    std::optional<Located> quoted_value(char quote) {
        if (pos_ >= size() || at(pos_) != quote) return fail_char(quote);
        std::size_t save = pos_;
        std::size_t start = ++pos_;
        while (pos_ < size()) {
            char c = at(pos_);
            if (c == quote) break;
            if (c == '\\') {
                // An escaped backslash or quote is passed as a pair, so it cannot end the value. A
                // backslash before anything else stops the loop, and the value then fails for lack
                // of a closing quote.
                if (pos_ + 1 < size() && (at(pos_ + 1) == '\\' || at(pos_ + 1) == '"' || at(pos_ + 1) == '\'')) {
                    pos_ += 2;
                    continue;
                }
                break;
            }
            // Noted even if the value fails later; that only makes `slice` count lines where it
            // need not.
            if (c == '\n') first_line_end_ = std::min(first_line_end_, pos_);
            ++pos_;
        }
        // An empty quoted value fails too. For k="" the bare rule then matches nothing, the quotes
        // stay unread, and the group fails at its closing brace.
        if (pos_ == start || pos_ >= size() || at(pos_) != quote) {
            pos_ = save;
            return fail_char(quote);
        }
        Located value = slice(start, pos_ - start);
        ++pos_;
        return value;
    }

    // The bare rule comes last because it cannot fail and would hide the quoted forms.
    std::optional<Located> attr_value() {
        if (auto v = quoted_value('"')) return v;
        if (auto v = quoted_value('\'')) return v;
        return bare_value();
    }

    // The item rules read into an item the caller holds, so that an item is made where it is
    // kept; each returns whether it matched (on failure `out` is left partly written).
    bool attr_kv_pair(Item& out) {
        std::size_t save = pos_;
        auto key = name();
        if (!key) return failed_label("attr kv pair");
        if (pos_ >= size() || at(pos_) != '=') {
            // Gives the name back, so that `attr_item` can read it again as a key without a value.
            pos_ = save;
            fail_char('=');
            return failed_label("attr kv pair");
        }
        ++pos_;
        out.key = *key;
        out.value = attr_value();  // a bare value always matches
        return true;
    }

    bool attr_item(Item& out) {
        // The pair must be tried before the lone key, or "k=v" would match as "k" and leave "=v"
        // behind.
        if (attr_kv_pair(out)) return true;
        if (auto key = name()) {
            out.key = *key;
            out.value.reset();
            return true;
        }
        return failed_label("attr item");
    }

    bool class_item(Item& out) {
        // The dot needs an ASCII letter right after it, so ".5" is not a class.
        if (pos_ + 1 >= size() || at(pos_) != '.' || !is_ascii_letter(at(pos_ + 1))) {
            fail_char('.');
            return failed_label("class item");
        }
        std::size_t start = pos_;
        pos_ += 2;
        while (pos_ < size() && is_name_char(at(pos_))) ++pos_;
        out.key = slice(start, pos_ - start);
        out.value.reset();
        return true;
    }

    bool tag_item(Item& out) {
        if (pos_ >= size() || at(pos_) != '#') {
            fail_char('#');
            return failed_label("tag item");
        }
        // Nothing is required after the "#", so a lone "#" matches. Letters, numbers and marks of
        // other scripts are allowed here, unlike in keys and class names.
        std::size_t start = pos_++;
        while (pos_ < size()) {
            char c = at(pos_);
            if (c == '-' || c == '_') {
                ++pos_;
                continue;
            }
            if (is_ascii(c)) {
                if (!is_ascii_alphanumeric(c)) break;
                ++pos_;
                continue;
            }
            auto d = base::text::decode_utf8(in_.text, pos_);
            if (!d.valid || !detail::is_letter_number_or_mark(d.code_point)) break;
            pos_ += d.length;
        }
        out.key = slice(start, pos_ - start);
        out.value.reset();
        return true;
    }

    // The alternatives start with a letter, a dot and a hash, so at most one can match and their
    // order does not affect the result.
    bool item(Item& out) { return attr_item(out) || class_item(out) || tag_item(out); }

    // An item appended to `items`; false, and `items` as it was, when none stands here.
    bool next_item(std::vector<Item>& items) {
        if (item(items.emplace_back())) return true;
        items.pop_back();
        return false;
    }

    // The items from here on into `items`, which is cleared first.
    void attrs_inner(std::vector<Item>& items) {
        items.clear();
        blanks();
        if (next_item(items)) {
            while (true) {
                // Saved before the separator, so that a separator with no item after it is given
                // back. For ".a," the rest is ",", which makes "{.a,}" fail at its closing brace;
                // trailing blanks are skipped after the loop.
                std::size_t save = pos_;
                if (!separator()) break;
                if (!next_item(items)) {
                    pos_ = save;
                    break;
                }
            }
        }
        blanks();
    }

    bool literal(char c) {
        if (pos_ < size() && at(pos_) == c) {
            ++pos_;
            return true;
        }
        fail_char(c);
        return false;
    }

    // An empty group "{}" matches with no items. On failure the position returns to the brace, but
    // `items` may keep what was read.
    bool attrs(std::vector<Item>& items) {
        std::size_t save = pos_;
        if (literal('{')) {
            attrs_inner(items);
            if (literal('}')) return true;
            pos_ = save;
        }
        fail_label("parse attrs");
        return false;
    }

    // The text of a section must be non-empty, stay on one line and contain no brace or "#".
    std::optional<Located> inline_inner() {
        std::size_t start = pos_;
        while (pos_ < size()) {
            char c = at(pos_);
            if (c == '\n' || c == '\r' || c == '#' || c == '{' || c == '}') break;
            ++pos_;
        }
        if (pos_ == start) return fail_label("inline inner");
        return slice(start, pos_ - start);
    }

    // A section's text between "}#" and "#", its items into `items`.
    std::optional<Located> inline_section(std::vector<Item>& items) {
        std::size_t save = pos_;
        // The "#" has to follow the closing brace directly, with no blank between them.
        if (attrs_inner_in_braces_then_hash(items)) {
            if (auto inner = inline_inner(); inner && literal('#')) return inner;
        }
        pos_ = save;
        return fail_label("inline section");
    }

private:
    bool attrs_inner_in_braces_then_hash(std::vector<Item>& items) {
        if (!literal('{')) return false;
        attrs_inner(items);
        return literal('}') && literal('#');
    }

    std::size_t size() const { return in_.text.size(); }
    char at(std::size_t i) const { return in_.text[i]; }

    // The part [pos, pos + len) of the input, pos at most where the reading got to. Of all the
    // rules only a quoted value takes in a line end, and it notes the first it passes: before
    // that there are no lines to count.
    Located slice(std::size_t pos, std::size_t len) {
        // In {a="x\ny" b}, with a real line break at byte 5, the value starts at byte 4 and takes
        // the quick path. The key b at byte 9 lies past the break, so its line is counted and
        // comes out one higher.
        if (pos <= first_line_end_) return Located{in_.text.substr(pos, len), in_.offset + pos, in_.line};
        return in_.slice(pos, len);
    }

    bool failed_label(std::string_view label) {
        fail_label(label);
        return false;
    }
    std::nullopt_t fail_label(std::string_view label) {
        if (keep_trail_) error_.trail.push_back({TrailEntry::Kind::Label, in_.offset + pos_, label});
        return std::nullopt;
    }
    std::nullopt_t fail_primitive(std::string_view what) {
        if (keep_trail_) error_.trail.push_back({TrailEntry::Kind::Primitive, in_.offset + pos_, what});
        return std::nullopt;
    }
    std::nullopt_t fail_char(char c) {
        if (!keep_trail_) return std::nullopt;
        // The trail stores a view, so the character must come from static storage that outlives
        // the reader. Each character passed to `fail_char` has to be listed here, because `substr`
        // throws when `find` finds nothing.
        static constexpr std::string_view kChars = "{}#.=,\"'";
        auto at_c = kChars.find(c);
        error_.trail.push_back({TrailEntry::Kind::Char, in_.offset + pos_, kChars.substr(at_c, 1)});
        return std::nullopt;
    }

    Located in_;
    bool keep_trail_;
    std::size_t pos_ = 0;
    // The initial npos is larger than any position, so `slice` takes the quick path until a break
    // is passed.
    std::size_t first_line_end_ = std::string_view::npos;  // the first a quoted value passed
    ParseError error_;
};

}  // namespace

// This cannot fail: with no item at the start it returns an empty list, and unread text shows only
// in `rest`.
ParseResult<std::vector<Item>> parse_extend_attrs_inner(Located input) {
    std::vector<Item> items;
    items.reserve(4);  // groups rarely hold more
    Located rest = read_extend_attrs_inner(input, items);
    return Parsed<std::vector<Item>>{std::move(items), rest};
}

Located read_extend_attrs_inner(Located input, std::vector<Item>& items) {
    Reader reader(input, false);  // the inner list always matches
    reader.attrs_inner(items);
    return reader.rest();
}

namespace {

ParseResult<std::vector<Item>> parse_attrs(std::string_view text, bool keep_trail) {
    Reader reader(Located{text, 0, 1}, keep_trail);
    std::vector<Item> items;
    // Reserving changes only the number of allocations; longer groups still grow the vector.
    items.reserve(4);  // groups rarely hold more
    if (!reader.attrs(items)) return std::unexpected(reader.take_error());
    return Parsed<std::vector<Item>>{std::move(items), reader.rest()};
}

}  // namespace

ParseResult<std::vector<Item>> parse_extend_attrs_from_str(std::string_view text) {
    // The trail only serves a failure: it is gathered by a second reading of text that fails.
    if (auto parsed = parse_attrs(text, false)) return parsed;
    return parse_attrs(text, true);
}

// Failure is reported as a single label at the end of the input, without the reasons of the
// separate attempts.
std::expected<FoundSection, ParseError> find_inline_section(Located input) {
    if (auto found = next_inline_section(input)) return std::move(*found);
    ParseError error;
    error.trail.push_back({TrailEntry::Kind::Label, input.end_offset(), "next inline section"});
    return std::unexpected(std::move(error));
}

std::optional<FoundSection> next_inline_section(Located input) {
    std::vector<Item> items;
    items.reserve(4);  // groups rarely hold more
    auto place = next_inline_section(input, items);
    if (!place) return std::nullopt;
    return FoundSection{InlineToken{std::move(items), place->inner}, place->start, place->end};
}

// Tries each opening brace in turn until one starts a full section. When nothing is found, `items`
// may still hold entries from the last failed attempt, so use it only with a result.
std::optional<SectionPlace> next_inline_section(Located input, std::vector<Item>& items) {
    std::size_t pos = 0;
    Located here = input;  // input from `pos` on, its line kept up to date
    while (true) {
        std::size_t next = input.text.find('{', pos);  // a section can only start at a brace
        if (next == std::string_view::npos) break;
        // Advancing by the gap alone counts the line breaks of each stretch once, instead of from
        // the start of the input for every brace.
        here = here.advance(next - pos);
        pos = next;
        Reader reader(here, false);  // a failed attempt only moves on
        // The reader's position counts from the brace, so `pos` is added for the end. In "say
        // {.red}#important# now" the brace is at 4 and the section is 17 bytes long, giving 4 to
        // 21.
        if (auto inner = reader.inline_section(items)) return SectionPlace{*inner, pos, pos + reader.pos()};
        // Moves past this brace only, so a section nested behind a failed start is still found:
        // "{{.a}#x#" matches from byte 1.
        here = here.advance(1);
        ++pos;
    }
    return std::nullopt;
}

std::optional<std::vector<AttrToken>> tokenize_extend_attrs_braces(std::string_view s) {
    // The size check keeps a lone brace from being both first and last character.
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return std::nullopt;
    auto parsed = parse_attrs(s, false);
    // A group followed by more text is refused, since the last token is placed on the final byte
    // of `s`.
    if (!parsed || !parsed->rest.text.empty()) return std::nullopt;
    return tokens_of_group(s, parsed->value);
}

// Blanks and commas get no token. For {k="v"} the result is Brace 0 to 1, Key 1 to 2, Equals 2 to
// 3, Value 3 to 6 and Brace 6 to 7. `s` must not be empty, and its first and last bytes are taken
// to be the braces.
std::vector<AttrToken> tokens_of_group(std::string_view s, const std::vector<Item>& items) {
    std::vector<AttrToken> tokens;
    tokens.reserve(2 + 3 * items.size());  // braces, and a key, "=" and value per item
    tokens.push_back({AttrTokenKind::Brace, 0, 1});
    for (const Item& item : items) {
        std::size_t key_start = item.key.offset;
        std::size_t key_end = item.key.end_offset();
        if (!item.key.text.empty() && key_end <= s.size()) {
            // Tag and class items keep their marker character in the key, so the first character
            // tells the kind.
            AttrTokenKind kind = item.key.text.front() == '#'   ? AttrTokenKind::Tag
                                 : item.key.text.front() == '.' ? AttrTokenKind::Class
                                                                : AttrTokenKind::Key;
            tokens.push_back({kind, key_start, key_end});
        }
        if (!item.value) continue;
        std::size_t value_start = item.value->offset;
        std::size_t value_end = item.value->end_offset();
        // An item's value excludes its quotes, so the token is widened by one byte on each side. A
        // bare value directly follows its "=", so it is left as it is.
        if (value_start > 0 && (s[value_start - 1] == '"' || s[value_start - 1] == '\'')) {
            char quote = s[value_start - 1];
            --value_start;
            if (value_end < s.size() && s[value_end] == quote) ++value_end;
        }
        // Keeps the unsigned subtraction below from wrapping if the offsets are out of order.
        if (key_end <= value_start) {
            auto eq = s.substr(key_end, value_start - key_end).find('=');
            if (eq != std::string_view::npos) tokens.push_back({AttrTokenKind::Equals, key_end + eq, key_end + eq + 1});
        }
        // An empty value, as in "{k=}", gets its "=" token but no value token.
        if (value_end > value_start && value_end <= s.size())
            tokens.push_back({AttrTokenKind::Value, value_start, value_end});
    }
    tokens.push_back({AttrTokenKind::Brace, s.size() - 1, s.size()});
    return tokens;
}

}  // namespace md_ext_attr::extend_attr

// Selector text into the compiled form: a recursive-descent reader over the CSS syntax.

#include <charconv>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "ascii_blank.hpp"
#include "base/text/case.hpp"
#include "base/text/number.hpp"
#include "base/text/utf8.hpp"
#include "selector_ast.hpp"

namespace base::html::detail {

namespace {

// Reads selector text in one forward pass, with one method per grammar level: list_of reads the
// commas, complex_selector the combinators, compound the run of tests, and attribute and
// pseudo_class the single tests. They share the cursor pos_, and each leaves it just past what it
// consumed. The first error is handed up unchanged and ends the parse. Only :not() and :is() with
// its aliases recurse, from pseudo_class back to list_of, and this constant bounds that depth.
constexpr int max_nesting = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return base::text::hex_digit_value(c) >= 0; }
bool is_name_start(char c) {
    // Each byte of a multi-byte UTF-8 character is 0x80 or more, so non-ASCII names pass through
    // byte by byte without decoding.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-'; }

// Quotes the whole code point at pos, not one byte, so that messages do not cut a UTF-8 character
// in half.
std::string describe(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return "end of input";
    const auto d = base::text::decode_utf8(text, pos);
    return fmt::format("`{}`", text.substr(pos, d.length));
}

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    Result<std::shared_ptr<const SelectorList>> whole() {
        auto list = list_of(0);
        if (!list) return std::unexpected(std::move(list.error()));
        skip_blanks();
        // list_of stops at whatever it cannot use, so a stray ")" at the top level is caught here.
        if (pos_ < s_.size()) return fail_here("unexpected");
        return list;
    }

private:
    // Names the character found at pos_, so what has to read well before it, as in "expected `]`,
    // found". fail_at leaves the character out.
    std::unexpected<Error> fail_here(std::string_view what) const {
        return std::unexpected(Error(fmt::format("{} {} at offset {}", what, describe(s_, pos_), pos_)));
    }
    std::unexpected<Error> fail_at(std::string message) const {
        return std::unexpected(Error(fmt::format("{} at offset {}", message, pos_)));
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // Past the end this yields '\0', which equals none of the syntax characters, so callers can
    // compare without a bounds check. Loops that must tell the end of input apart use at_end().
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    // White space and comments; true when any was skipped.
    bool skip_blanks() {
        const std::size_t start = pos_;
        while (!at_end()) {
            if (is_ascii_blank(peek())) {
                ++pos_;
            } else if (peek() == '/' && peek(1) == '*') {
                const std::size_t end = s_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                break;
            }
        }
        return pos_ != start;
    }

    // A backslash before a newline is no escape, while one at the very end of the input is and
    // reads as the replacement character.
    bool starts_escape(std::size_t at) const {
        return at < s_.size() && s_[at] == '\\' && (at + 1 >= s_.size() || s_[at + 1] != '\n');
    }

    bool starts_ident() const {
        if (is_name_start(peek()) || starts_escape(pos_)) return true;
        if (peek() == '-') {
            // A lone hyphen or a hyphen before a digit does not begin an identifier: "-a" and
            // "--x" do, "-1" does not.
            return is_name_start(peek(1)) || peek(1) == '-' || starts_escape(pos_ + 1);
        }
        return false;
    }

    // Must be called with pos_ on the backslash. Appends the character meant as UTF-8 and moves
    // past the whole escape.
    void read_escape(std::string& out) {
        ++pos_;  // the backslash
        if (at_end()) {
            base::text::append_utf8(out, base::text::replacement_character);
            return;
        }
        if (is_hex(peek())) {
            std::uint32_t cp = 0;
            // At most six digits are taken, so cp stays within 24 bits and cannot overflow.
            for (int n = 0; n < 6 && is_hex(peek()); ++n) {
                const char c = s_[pos_++];
                cp = cp * 16 + static_cast<std::uint32_t>(base::text::hex_digit_value(c));
            }
            // One blank after the digits belongs to the escape and separates it from what follows:
            // "\31 23" reads as "123". A CR LF pair counts as one blank.
            if (peek() == '\r' && peek(1) == '\n')
                pos_ += 2;
            else if (is_ascii_blank(peek()))
                ++pos_;
            // Zero, surrogates and values above 0x10FFFF are not characters that can be encoded,
            // so they are replaced.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = base::text::replacement_character;
            base::text::append_utf8(out, static_cast<char32_t>(cp));
            return;
        }
        const auto d = base::text::decode_utf8(s_, pos_);
        // Any other character stands for itself. It is copied at its full UTF-8 length, so "\."
        // gives a dot that does not start a class.
        out.append(s_.substr(pos_, d.length));
        pos_ += d.length;
    }

    // Name characters (and escapes) from the current position.
    std::string read_name() {
        std::string out;
        while (!at_end()) {
            if (starts_escape(pos_))
                read_escape(out);
            else if (is_name_char(peek()))
                out.push_back(s_[pos_++]);
            else
                break;
        }
        return out;
    }

    Result<std::string> read_ident(std::string_view what) {
        // Checked first because read_name would also accept a leading digit and returns an empty
        // string when nothing fits.
        if (!starts_ident()) return fail_here(fmt::format("expected {}, found", what));
        return read_name();
    }

    // Expects pos_ on the opening quote, single or double, and closes only on the same one, so the
    // other kind may appear inside.
    Result<std::string> read_string() {
        const char quote = s_[pos_++];
        std::string out;
        while (true) {
            if (at_end()) return fail_at("unterminated string");
            const char c = peek();
            if (c == quote) {
                ++pos_;
                return out;
            }
            if (c == '\n') return fail_at("unterminated string");
            if (c == '\\') {
                // A backslash before a newline continues the string on the next line and adds
                // nothing to the value.
                if (peek(1) == '\n') {
                    pos_ += 2;
                    continue;
                }
                read_escape(out);
                continue;
            }
            out.push_back(c);
            ++pos_;
        }
    }

    Result<std::shared_ptr<const SelectorList>> list_of(int depth) {
        // The top list has depth 0, so 32 nested levels pass and the 33rd is refused.
        if (depth > max_nesting) return fail_at("selector nested too deeply");
        auto list = std::make_shared<SelectorList>();
        while (true) {
            skip_blanks();
            // Runs after each comma as well, so an empty item, as in "a," or ":is()", is an error.
            auto complex = complex_selector(depth);
            if (!complex) return std::unexpected(std::move(complex.error()));
            list->items.push_back(std::move(*complex));
            skip_blanks();
            if (peek() != ',') break;
            ++pos_;
        }
        return std::shared_ptr<const SelectorList>(std::move(list));
    }

    Result<Complex> complex_selector(int depth) {
        Complex out;
        auto first = compound(depth);
        if (!first) return std::unexpected(std::move(first.error()));
        out.compounds.push_back(std::move(*first));
        while (true) {
            // Blanks are remembered because they may be the descendant combinator, or mere padding
            // before a comma, a ")" or one of the signs below.
            const bool blanks = skip_blanks();
            const char c = peek();
            if (at_end() || c == ',' || c == ')') break;
            Combinator comb = Combinator::Descendant;
            if (c == '>' || c == '+' || c == '~') {
                comb = c == '>' ? Combinator::Child : c == '+' ? Combinator::NextSibling : Combinator::LaterSibling;
                ++pos_;
                skip_blanks();
            } else if (!blanks) {
                // Two compounds need something between them: "a*" ends the first compound at the
                // star and fails here.
                return fail_here("unexpected");
            }
            auto next = compound(depth);
            if (!next) return std::unexpected(std::move(next.error()));
            // Added only once the right-hand compound has parsed, which keeps combinators one
            // shorter than compounds, as the matcher's indexing needs.
            out.combinators.push_back(comb);
            out.compounds.push_back(std::move(*next));
        }
        return out;
    }

    Result<Compound> compound(int depth) {
        Compound out;
        bool any = false;
        if (peek() == '*') {
            ++pos_;
            // "*" leaves type empty, which the matcher takes as no condition on the name; any
            // records that something was read.
            any = true;
        } else if (starts_ident()) {
            out.type = read_name();
            // Both spellings are kept because the choice between them depends on the element that
            // is later matched.
            out.type_lower = base::text::ascii_lowercase(out.type);
            any = true;
        }
        if (peek() == '|') return fail_at("namespace prefixes are not supported");
        while (!at_end()) {
            const char c = peek();
            if (c == '#') {
                ++pos_;
                SimpleSelector s;
                s.kind = SimpleSelector::Kind::Id;
                s.name = read_name();
                if (s.name.empty()) return fail_here("expected an id, found");
                out.tests.push_back(std::move(s));
            } else if (c == '.') {
                ++pos_;
                auto name = read_ident("a class name");
                if (!name) return std::unexpected(std::move(name.error()));
                SimpleSelector s;
                s.kind = SimpleSelector::Kind::Class;
                s.name = std::move(*name);
                out.tests.push_back(std::move(s));
            } else if (c == '[') {
                auto s = attribute();
                if (!s) return std::unexpected(std::move(s.error()));
                out.tests.push_back(std::move(*s));
            } else if (c == ':') {
                auto s = pseudo_class(depth);
                if (!s) return std::unexpected(std::move(s.error()));
                out.tests.push_back(std::move(*s));
            } else {
                break;
            }
            any = true;
        }
        // Reached when neither a type, a star nor a test was there, for example after a dangling
        // combinator as in "a >".
        if (!any) return fail_here("expected a selector, found");
        return out;
    }

    Result<SimpleSelector> attribute() {
        ++pos_;  // [
        skip_blanks();
        auto name = read_ident("an attribute name");
        if (!name) return std::unexpected(std::move(name.error()));
        // A "|" directly before "=" is the dash-match operator and is left for the switch below.
        if (peek() == '|' && peek(1) != '=') return fail_at("namespace prefixes are not supported");
        SimpleSelector s;
        s.kind = SimpleSelector::Kind::Attr;
        s.name_lower = base::text::ascii_lowercase(*name);
        s.name = std::move(*name);
        skip_blanks();
        if (peek() == ']') {
            ++pos_;
            return s;
        }
        switch (peek()) {
            case '=': s.op = AttrOp::Equals; break;
            case '~': s.op = AttrOp::Includes; break;
            case '|': s.op = AttrOp::DashMatch; break;
            case '^': s.op = AttrOp::Prefix; break;
            case '$': s.op = AttrOp::Suffix; break;
            case '*': s.op = AttrOp::Substring; break;
            default: return fail_here("expected `]` or an attribute operator, found");
        }
        // The other operators are two characters long: this steps over the first, and the shared
        // step below passes the "=".
        if (s.op != AttrOp::Equals) {
            ++pos_;
            if (peek() != '=') return fail_here("expected `=`, found");
        }
        ++pos_;
        skip_blanks();
        if (peek() == '"' || peek() == '\'') {
            auto v = read_string();
            if (!v) return std::unexpected(std::move(v.error()));
            s.value = std::move(*v);
        } else {
            auto v = read_ident("an attribute value");
            if (!v) return std::unexpected(std::move(v.error()));
            s.value = std::move(*v);
        }
        skip_blanks();
        // An unquoted value has already taken all its name characters, so a letter here is a
        // separate flag: [a=b i] has value "b" and ignores case, while [a=bi] has value "bi".
        if (peek() == 'i' || peek() == 'I' || peek() == 's' || peek() == 'S') {
            // Setting bit 0x20 turns an ASCII capital into its small letter, so both "I" and "i"
            // pass.
            s.ignore_case = (peek() | 0x20) == 'i';
            ++pos_;
            skip_blanks();
        }
        if (peek() != ']') return fail_here("expected `]`, found");
        ++pos_;
        return s;
    }

    Result<SimpleSelector> pseudo_class(int depth) {
        ++pos_;  // :
        if (peek() == ':') return fail_at("pseudo-elements are not supported");
        const std::size_t name_at = pos_;
        auto name = read_ident("a pseudo-class name");
        if (!name) return std::unexpected(std::move(name.error()));
        const std::string lower = base::text::ascii_lowercase(*name);
        if (peek() == '(') {
            ++pos_;
            SimpleSelector s;
            s.kind = SimpleSelector::Kind::Nth;
            if (lower == "not" || lower == "is" || lower == "where" || lower == "matches") {
                // All names but "not" share one kind, since they match the same elements.
                s.kind = lower == "not" ? SimpleSelector::Kind::Not : SimpleSelector::Kind::Is;
                // Going one level deeper here is what lets list_of enforce the limit. It stops at
                // the ")", which is checked below.
                auto inner = list_of(depth + 1);
                if (!inner) return std::unexpected(std::move(inner.error()));
                s.inner = std::move(*inner);
            } else if (lower == "nth-child" || lower == "nth-last-child" || lower == "nth-of-type" ||
                       lower == "nth-last-of-type") {
                s.of_type = lower.ends_with("of-type");
                s.from_end = lower.starts_with("nth-last");
                if (auto r = nth(s); !r) return std::unexpected(std::move(r.error()));
            } else {
                // Steps back so that the offset in the message points at the name and not behind
                // it.
                pos_ = name_at;
                return fail_at(fmt::format("unknown pseudo-class function `:{}()`", *name));
            }
            skip_blanks();
            if (peek() != ')') return fail_here("expected `)`, found");
            ++pos_;
            return s;
        }
        SimpleSelector s;
        s.kind = SimpleSelector::Kind::Nth;
        // With a left at 0, b = 1 means position 1, so :first-child is :nth-child(1) and
        // :last-child is the same counted from the end. Only and Structural do not use b.
        s.b = 1;
        if (lower == "first-child" || lower == "first-of-type") {
            s.of_type = lower == "first-of-type";
        } else if (lower == "last-child" || lower == "last-of-type") {
            s.of_type = lower == "last-of-type";
            s.from_end = true;
        } else if (lower == "only-child" || lower == "only-of-type") {
            s.kind = SimpleSelector::Kind::Only;
            s.of_type = lower == "only-of-type";
        } else {
            // States such as :hover are accepted but map to Never, so they match nothing and
            // :not(:hover) matches each element. Unknown names are errors.
            s.kind = SimpleSelector::Kind::Structural;
            if (lower == "empty")
                s.structural = Structural::Empty;
            else if (lower == "root")
                s.structural = Structural::Root;
            else if (lower == "link" || lower == "any-link")
                s.structural = Structural::Link;
            else if (lower == "checked")
                s.structural = Structural::Checked;
            else if (lower == "disabled")
                s.structural = Structural::Disabled;
            else if (lower == "enabled")
                s.structural = Structural::Enabled;
            else if (lower == "hover" || lower == "active" || lower == "focus" || lower == "visited" ||
                     lower == "focus-within" || lower == "focus-visible" || lower == "target")
                s.structural = Structural::Never;
            else {
                pos_ = name_at;
                return fail_at(fmt::format("unknown pseudo-class `:{}`", *name));
            }
        }
        return s;
    }

    // a·n + b: "odd", "even", "3", "-n+2", "2n", "+n - 1".
    Result<void> nth(SimpleSelector& s) {
        skip_blanks();
        const std::size_t start = pos_;
        std::size_t end = pos_;
        while (end < s_.size() && s_[end] != ')') ++end;
        std::string text;
        for (std::size_t i = start; i < end; ++i) {
            // Blanks are dropped and letters lowered first, so "+N - 1" is handled as "+n-1",
            // giving a = 1 and b = -1.
            if (!is_ascii_blank(s_[i])) text.push_back(base::text::ascii_lower(s_[i]));
        }
        auto bad = [&] { return fail_at("invalid an+b expression"); };
        auto number = [](std::string_view digits, std::int64_t& out) {
            if (digits.empty()) return false;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
            // The whole text must be consumed, so "3x" fails, as does a number too large for 64
            // bits.
            return ec == std::errc() && p == digits.data() + digits.size();
        };
        // The keywords come first because "even" contains an n and would otherwise be split there.
        if (text == "odd") {
            s.a = 2;
            s.b = 1;
        } else if (text == "even") {
            s.a = 2;
            s.b = 0;
        } else if (const auto n = text.find('n'); n == std::string::npos) {
            std::string_view digits = text;
            bool negative = false;
            if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
                negative = digits[0] == '-';
                digits.remove_prefix(1);
            }
            // Without an n, a stays 0 and b is the exact position. The digit test refuses a second
            // sign, as in "+-3", which from_chars would accept as -3.
            if (digits.empty() || !is_digit(digits[0]) || !number(digits, s.b)) return bad();
            if (negative) s.b = -s.b;
        } else {
            // What stands before the n is the step, where a bare sign or nothing means 1 or -1:
            // "-n+2" gives a = -1 and b = 2.
            std::string_view a_text = std::string_view(text).substr(0, n);
            if (a_text.empty() || a_text == "+")
                s.a = 1;
            else if (a_text == "-")
                s.a = -1;
            else {
                bool negative = a_text[0] == '-';
                if (a_text[0] == '+' || a_text[0] == '-') a_text.remove_prefix(1);
                if (a_text.empty() || !is_digit(a_text[0]) || !number(a_text, s.a)) return bad();
                if (negative) s.a = -s.a;
            }
            std::string_view b_text = std::string_view(text).substr(n + 1);
            if (!b_text.empty()) {
                // After the n a sign is required, so "2n1" is refused; with nothing after it b
                // keeps its default 0.
                if (b_text[0] != '+' && b_text[0] != '-') return bad();
                const bool negative = b_text[0] == '-';
                b_text.remove_prefix(1);
                if (b_text.empty() || !is_digit(b_text[0]) || !number(b_text, s.b)) return bad();
                if (negative) s.b = -s.b;
            }
        }
        constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
        // The 32-bit range leaves ample room in 64 bits, so the matcher's index - b cannot
        // overflow.
        if (s.a > limit || s.a < -limit || s.b > limit || s.b < -limit) return bad();
        // Moves to the ")" or, if there is none, to the end of the input, where pseudo_class
        // reports it missing.
        pos_ = end;
        return {};
    }

    // A view, not a copy: the caller's text must outlive the Reader. The compiled list holds its
    // own strings and does not depend on it.
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<std::shared_ptr<const SelectorList>> parse_selector_list(std::string_view text) { return Reader(text).whole(); }

}  // namespace base::html::detail

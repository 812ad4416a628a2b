/*
 * Works out, without matching anything, which bytes a match of a pattern can start with and a set
 * of bytes of which it needs one. A recursive descent reads the pattern from left to right:
 * alternation calls sequence, which calls quantified, which calls atom, and groups lead back to
 * alternation. Each level returns a Part that the level above merges into its own. A construct
 * that is not understood sets a failure flag and moves the position to the end, which stops the
 * loops and makes the final answer every byte. The scan for options comes first, since it decides
 * on case folding and whether the descent runs.
 */
#include "render/code_highlight/first_bytes.hpp"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace vantle_publish_core::render::code_highlight {

namespace {

ByteSet all_bytes() { return ByteSet().set(); }

ByteSet range(unsigned lo, unsigned hi) {
    ByteSet set;
    // Both ends are included, and the counter is wider than a byte, so a range up to 0xFF still
    // ends.
    for (unsigned b = lo; b <= hi; ++b) {
        set.set(b);
    }
    return set;
}

// Lead and continuation bytes of every character past ASCII.
ByteSet non_ascii() { return range(0x80, 0xFF); }

// Unicode letters, digits and spaces exist past ASCII, and their bytes cannot be told apart here,
// so these classes take in every high byte. Hexadecimal digits are ASCII and need none.
ByteSet word() { return range('a', 'z') | range('A', 'Z') | range('0', '9') | ByteSet().set('_') | non_ascii(); }
ByteSet digit() { return range('0', '9') | non_ascii(); }
ByteSet space() { return range('\t', '\r') | ByteSet().set(' ') | non_ascii(); }
ByteSet hex_digit() { return range('0', '9') | range('a', 'f') | range('A', 'F'); }

// Serves both [:name:] and \p{name}. Names are compared exactly, and callers take every byte for
// one that is not listed, such as "^alpha".
std::optional<ByteSet> posix_class(std::string_view name) {
    if (name == "alnum") return range('a', 'z') | range('A', 'Z') | digit();
    if (name == "alpha") return range('a', 'z') | range('A', 'Z') | non_ascii();
    if (name == "blank") return ByteSet().set(' ').set('\t') | non_ascii();
    if (name == "cntrl") return range(0, 31) | ByteSet().set(127) | non_ascii();
    if (name == "digit") return digit();
    // For "punct" this is wider than needed, as it includes letters and digits, but a superset is
    // enough.
    if (name == "graph" || name == "punct") return range(33, 126) | non_ascii();
    if (name == "print") return range(32, 126) | non_ascii();
    if (name == "lower") return range('a', 'z') | non_ascii();
    if (name == "upper") return range('A', 'Z') | non_ascii();
    if (name == "space") return space();
    if (name == "xdigit") return hex_digit();
    if (name == "word") return word();
    if (name == "ascii") return range(0, 127);
    return std::nullopt;
}

// What a piece of a pattern allows at the place where its match starts: the first byte of a
// non-empty match, and the bytes that may follow there when it matches empty (none when it cannot);
// and bytes of which its every match holds one (none known when it may match empty).
struct Part {
    ByteSet nonempty;
    // Works as a filter on what comes next: every byte after a zero-width part, no byte after one
    // that must consume something, and just the checked bytes after a lookahead.
    ByteSet empty;
    std::optional<ByteSet> required;
};

Part zero_width() { return Part{ByteSet(), all_bytes(), std::nullopt}; }
Part one_of(ByteSet bytes) { return Part{bytes, ByteSet(), bytes}; }

std::size_t count(const ByteSet& set) {
    std::size_t n = 0;
    for (unsigned b = 0; b < 256; ++b) {
        n += set.test(b);
    }
    return n;
}

// Of two requirements of one sequence, the narrower.
std::optional<ByteSet> narrower(const std::optional<ByteSet>& a, const std::optional<ByteSet>& b) {
    if (!a || !b) {
        return a ? a : b;
    }
    // Both sets hold for the sequence, and the smaller one rules out more text. In [a-z]= they
    // have 26 bytes and 1 byte, so the equals sign is kept; on a tie the earlier one stays.
    return count(*b) < count(*a) ? b : a;
}

// Meant for one run over one pattern, since the position and the flags are not reset.
class Analyzer {
public:
    Analyzer(std::string_view source, bool ignore_case) : s_(source), ignore_case_(ignore_case) {}

    std::optional<Part> run() {
        Part whole = alternation();
        // The descent stops at a closing parenthesis that nothing opened, so text left over means
        // the pattern was not understood. The flag is needed too, because failing moves the
        // position to the end.
        if (failed_ || i_ != s_.size()) {
            return std::nullopt;
        }
        return whole;
    }

    bool start_dependent() const { return start_dependent_; }

private:
    bool at_end() const { return i_ >= s_.size(); }
    unsigned char peek(std::size_t ahead = 0) const {
        // Zero means the end of the pattern but also a NUL byte in it; at_end() tells the two
        // apart.
        return i_ + ahead < s_.size() ? static_cast<unsigned char>(s_[i_ + ahead]) : 0;
    }
    Part fail() {
        failed_ = true;
        i_ = s_.size();
        // The value lets callers go on merging until they see the flag; run() discards the
        // outcome.
        return one_of(all_bytes());
    }

    ByteSet literal(unsigned char c) const {
        ByteSet set;
        set.set(c);
        if (ignore_case_ && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            // The two cases of an ASCII letter differ in this one bit: 'k' is 0x6B and 'K' is
            // 0x4B.
            set.set(c ^ 0x20);
            set |= non_ascii();  // the Kelvin sign, the long s
        }
        return set;
    }

    // Skips the rest of a UTF-8 character whose lead byte was consumed.
    void skip_continuation() {
        // Continuation bytes have the form 10xxxxxx. They must be consumed with their lead byte,
        // or a quantifier after the character would apply to its last byte.
        while (!at_end() && (peek() & 0xC0) == 0x80) {
            ++i_;
        }
    }

    Part alternation() {
        Part result = sequence();
        while (!failed_ && peek() == '|' && !at_end()) {
            ++i_;
            Part next = sequence();
            result.nonempty |= next.nonempty;
            result.empty |= next.empty;
            // A match may come from either branch, so the union is required, and only if both
            // branches require something. For foo|bar the branches give f and b, and a match holds
            // one of the two.
            result.required = result.required && next.required
                                  ? std::optional<ByteSet>(*result.required | *next.required)
                                  : std::nullopt;
        }
        return result;
    }

    Part sequence() {
        Part acc = zero_width();
        while (!failed_ && !at_end() && peek() != '|' && peek() != ')') {
            Part next = quantified();
            // A later item can supply the first byte only if what precedes it matched empty. For
            // a?b the first item leaves nonempty at a and empty at every byte; then b is added,
            // giving a and b, and empty becomes no byte.
            acc.nonempty |= acc.empty & next.nonempty;
            acc.empty &= next.empty;
            acc.required = narrower(acc.required, next.required);
        }
        return acc;
    }

    Part quantified() {
        Part part = atom();
        for (;;) {
            const unsigned char c = peek();
            if (at_end()) {
                return part;
            }
            if (c == '?' || c == '*') {
                // With no repetition the part matches empty, so any byte may follow and nothing is
                // required. The bytes of a non-empty match stay as they are.
                part.empty = all_bytes();
                part.required.reset();
                ++i_;
            } else if (c == '+') {
                // At least one repetition remains, so the part is unchanged.
                ++i_;
            } else if (c == '{') {
                auto min = interval();
                if (!min) {
                    // The position has not moved, so the next atom reads the brace as an ordinary
                    // character.
                    return part;
                }
                if (*min == 0) {
                    part.empty = all_bytes();
                    part.required.reset();
                }
            } else {
                return part;
            }
            // A lazy or possessive mark.
            if (peek() == '?' || peek() == '+') {
                ++i_;
            }
        }
    }

    // {n}, {n,}, {,m}, {n,m}: the least count, past the closing brace; none when the brace is a literal.
    std::optional<unsigned> interval() {
        std::size_t j = i_ + 1;
        auto digits = [&] {
            const std::size_t start = j;
            unsigned value = 0;
            while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
                value = value * 10 + static_cast<unsigned>(s_[j] - '0');
                ++j;
            }
            return std::pair{j > start, value};
        };
        const auto [has_min, min] = digits();
        bool has_max = false;
        if (j < s_.size() && s_[j] == ',') {
            ++j;
            has_max = digits().first;
        }
        // {2,5} yields 2 and {,5} yields 0, while {} and {,} hold no number and are literals. The
        // upper count matters only by being there.
        if (j >= s_.size() || s_[j] != '}' || (!has_min && !has_max)) {
            return std::nullopt;
        }
        i_ = j + 1;
        return has_min ? min : 0;
    }

    Part atom() {
        const unsigned char c = peek();
        switch (c) {
            case '(': return group();
            case '[': return one_of(char_class());
            case '.': ++i_; return one_of(all_bytes());
            case '^':
            case '$': ++i_; return zero_width();
            case '\\': return escape();
            case '*':
            case '+':
            // A quantifier with nothing before it to repeat.
            case '?': return fail();
            default:
                ++i_;
                if (c >= 0x80) {
                    skip_continuation();
                    ByteSet set;
                    set.set(c);
                    // With case folding a character past ASCII may match one that starts with
                    // another byte, as the Kelvin sign matches 'k', so its own lead byte is not
                    // enough.
                    return one_of(ignore_case_ ? all_bytes() : set);
                }
                return one_of(literal(c));
        }
    }

    Part group() {
        ++i_;  // (
        if (peek() != '?') {
            return group_body();
        }
        ++i_;
        const unsigned char kind = peek();
        if (kind == ':' || kind == '>') {
            ++i_;
            return group_body();
        }
        if (kind == '=') {
            ++i_;
            // A lookahead consumes nothing but limits what can follow. For (?=ab)\w the filter
            // becomes a, and the sequence then keeps only a from the word bytes.
            Part ahead = group_body();
            return Part{ByteSet(), ahead.nonempty | ahead.empty, ahead.required};
        }
        if (kind == '!') {
            ++i_;
            // The body is read to get past it. What it forbids cannot narrow the first byte:
            // (?!ab) still lets a match start at the a of "ac".
            group_body();
            return zero_width();
        }
        // Has to come before the test for named groups, which also begin with '<'.
        if (kind == '<' && (peek(1) == '=' || peek(1) == '!')) {
            i_ += 2;
            group_body();
            return zero_width();
        }
        if (kind == '<' || kind == '\'') {
            const std::size_t close = s_.find(kind == '<' ? '>' : '\'', i_ + 1);
            if (close == std::string_view::npos) {
                return fail();
            }
            i_ = close + 1;
            return group_body();
        }
        if (kind == '#') {
            const std::size_t close = s_.find(')', i_);
            if (close == std::string_view::npos) {
                return fail();
            }
            i_ = close + 1;
            return zero_width();
        }
        // Options, for the rest of the group or for a group of their own.
        while (!at_end() && (std::isalpha(peek()) || peek() == '-')) {
            ++i_;
        }
        if (peek() == ')') {
            ++i_;
            // Options inside the parentheses have no effect at this point, because case folding
            // was settled for the whole pattern before the descent.
            return zero_width();
        }
        if (peek() == ':') {
            ++i_;
            return group_body();
        }
        return fail();
    }

    Part group_body() {
        Part inner = alternation();
        // The inner alternation also stops at the end of the pattern, which here means the group
        // was not closed.
        if (peek() != ')' || at_end()) {
            return fail();
        }
        ++i_;
        return inner;
    }

    Part escape() {
        if (i_ + 1 >= s_.size()) {
            return fail();
        }
        const unsigned char n = peek(1);
        i_ += 2;
        switch (n) {
            case 't': return one_of(literal('\t'));
            case 'n': return one_of(literal('\n'));
            case 'r': return one_of(literal('\r'));
            case 'f': return one_of(literal('\f'));
            case 'v': return one_of(literal('\v'));
            case 'a': return one_of(literal('\a'));
            case 'e': return one_of(literal(0x1B));
            case 'w': return one_of(word());
            case 'd': return one_of(digit());
            case 's': return one_of(space());
            case 'h': return one_of(hex_digit() | non_ascii());
            case 'W':
            case 'D':
            case 'S':
            // The positive sets are wider than the classes they stand for, so their complement
            // would lose bytes that do match; every byte is taken instead.
            case 'H': return one_of(all_bytes());
            case 'b':
            case 'B':
            case 'A':
            case 'z':
            case 'Z': return zero_width();
            // Matches empty, but only where the search began, so the caller has to know about it.
            case 'G': start_dependent_ = true; return zero_width();
            // Moves the reported start of the match to this place, so the bytes read before it no
            // longer describe that start.
            case 'K': start_dependent_ = true; return fail();
            // The digits are skipped without computing the character, so it may begin with any
            // byte.
            case 'x': skip_code_point_digits(2); return one_of(all_bytes());
            case 'u': skip_code_point_digits(4); return one_of(all_bytes());
            case 'p':
            case 'P': {
                if (peek() != '{') {
                    return fail();
                }
                const std::size_t close = s_.find('}', i_);
                if (close == std::string_view::npos) {
                    return fail();
                }
                const std::string_view name = s_.substr(i_ + 1, close - i_ - 1);
                i_ = close + 1;
                auto named = posix_class(name);
                // A negated property, an unknown name or case folding makes the listed set
                // unusable.
                return one_of(n == 'p' && named && !ignore_case_ ? *named : all_bytes());
            }
            case 'k':
                if (peek() == '<' || peek() == '\'') {
                    const std::size_t close = s_.find(peek() == '<' ? '>' : '\'', i_ + 1);
                    i_ = close == std::string_view::npos ? s_.size() : close + 1;
                }
                // The group's text is not known here and may be empty, so both sets are full and
                // nothing is required.
                return Part{all_bytes(), all_bytes(), std::nullopt};
            default:
                if (n >= '1' && n <= '9') {
                    while (!at_end() && std::isdigit(peek())) {
                        ++i_;
                    }
                    return Part{all_bytes(), all_bytes(), std::nullopt};  // the group's text, maybe empty
                }
                if (std::isalnum(n)) {
                    return fail();  // calls and the rarer escapes
                }
                if (n >= 0x80) {
                    skip_continuation();
                    return one_of(all_bytes());
                }
                return one_of(literal(n));
        }
    }

    // After \x or \u: braced digits, or at most `count` hexadecimal digits.
    void skip_code_point_digits(std::size_t count) {
        if (peek() == '{') {
            const std::size_t close = s_.find('}', i_);
            i_ = close == std::string_view::npos ? s_.size() : close + 1;
            return;
        }
        for (std::size_t k = 0; k < count && !at_end() && std::isxdigit(peek()); ++k) {
            ++i_;
        }
    }

    // One character of a class as a code point, or none (after adding a shorthand class to `set`).
    std::optional<std::uint32_t> class_char(ByteSet& set, bool& exact) {
        const unsigned char c = peek();
        if (c == '\\') {
            if (i_ + 1 >= s_.size()) {
                // Failing also moves the position to the end, so the loop in char_class stops on
                // its next round.
                fail();
                return std::nullopt;
            }
            const unsigned char n = peek(1);
            i_ += 2;
            switch (n) {
                case 't': return '\t';
                case 'n': return '\n';
                case 'r': return '\r';
                case 'f': return '\f';
                case 'v': return '\v';
                case 'a': return '\a';
                case 'e': return 0x1B;
                // Inside a class this is the backspace character, whereas outside it is a word
                // boundary.
                case 'b': return 0x08;
                case 'w': set |= word(); break;
                case 'd': set |= digit(); break;
                case 's': set |= space(); break;
                case 'h': set |= hex_digit() | non_ascii(); break;
                case 'x':
                    skip_code_point_digits(2);
                    set = all_bytes();
                    break;
                case 'u':
                    skip_code_point_digits(4);
                    set = all_bytes();
                    break;
                default:
                    if (std::isalnum(n)) {
                        fail();
                        return std::nullopt;
                    }
                    if (n >= 0x80) {
                        skip_continuation();
                        return 0x80;
                    }
                    return n;
            }
            exact = false;
            return std::nullopt;
        }
        ++i_;
        if (c >= 0x80) {
            skip_continuation();
            return 0x80;  // any character past ASCII
        }
        return c;
    }

    void add_range(ByteSet& set, std::uint32_t lo, std::uint32_t hi) const {
        // ASCII characters are added one by one, with their other case when folding. Everything
        // from 0x80 up is one lump, so a range from '}' to a character past ASCII adds '}', '~',
        // 0x7F and all high bytes.
        for (std::uint32_t b = lo; b <= hi && b < 0x80; ++b) {
            set |= literal(static_cast<unsigned char>(b));
        }
        if (hi >= 0x80) {
            set |= non_ascii();
        }
    }

    ByteSet char_class() {
        ++i_;  // [
        const bool negated = peek() == '^';
        if (negated) {
            ++i_;
        }
        ByteSet set;
        bool exact = true;  // the ASCII part is exactly the class's
        if (peek() == ']') {
            set |= literal(']');  // a bracket first is a literal
            ++i_;
        }
        for (;;) {
            if (failed_ || at_end()) {
                fail();
                return all_bytes();
            }
            const unsigned char c = peek();
            if (c == ']') {
                ++i_;
                break;
            }
            if (c == '[') {
                // Within a class only the [:name:] form is understood; a nested class gives up.
                if (peek(1) != ':') {
                    fail();
                    return all_bytes();
                }
                const std::size_t close = s_.find(":]", i_ + 2);
                if (close == std::string_view::npos) {
                    fail();
                    return all_bytes();
                }
                auto named = posix_class(s_.substr(i_ + 2, close - i_ - 2));
                set |= named ? *named : all_bytes();
                exact = false;
                i_ = close + 2;
                continue;
            }
            // An intersection could be narrower than its parts and is not worked out. A single
            // ampersand is an ordinary character.
            if (c == '&' && peek(1) == '&') {
                fail();
                return all_bytes();
            }
            auto lo = class_char(set, exact);
            if (!lo) {
                continue;
            }
            // A hyphen right before the closing bracket is no range: [a-] adds a here and the
            // hyphen on the next round.
            if (peek() == '-' && peek(1) != ']' && i_ + 1 < s_.size()) {
                ++i_;
                ByteSet ignored;
                bool hi_exact = true;
                auto hi = class_char(ignored, hi_exact);
                // A shorthand cannot end a range, and neither can a character below the start, as
                // in z-a.
                if (!hi || !hi_exact || *hi < *lo) {
                    fail();
                    return all_bytes();
                }
                add_range(set, *lo, *hi);
            } else {
                add_range(set, *lo, *lo);
            }
        }
        if (!negated) {
            return set;
        }
        // The complement is taken within ASCII alone, because a high byte in the set stands for
        // many characters of which the class may exclude just one. Without case folding, [^a]
        // gives every byte but 0x61.
        return exact ? (~set & range(0, 0x7F)) | non_ascii() : all_bytes();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool ignore_case_;
    bool failed_ = false;
    bool start_dependent_ = false;
};

struct OptionScan {
    bool ignore_case = false;
    bool extended = false;
};

// Options switched on anywhere in the pattern ("(?i)", "(?x-i:"), taken for the whole pattern.
OptionScan scan_options(std::string_view s) {
    OptionScan found;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '\\') {
            // Skips the escaped character, so that \(?i is not taken for an option group.
            ++i;
            continue;
        }
        if (s[i] != '(' || s[i + 1] != '?') {
            continue;
        }
        // Stops at the first character that is not a letter, so options after a minus sign do not
        // count and (?<ix> switches nothing on.
        for (std::size_t j = i + 2; j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])); ++j) {
            found.ignore_case = found.ignore_case || s[j] == 'i';
            found.extended = found.extended || s[j] == 'x';
        }
    }
    return found;
}

}  // namespace

FirstBytes first_bytes(std::string_view pattern) {
    const OptionScan options = scan_options(pattern);
    Analyzer analyzer(pattern, options.ignore_case);
    // In extended mode spaces and comments are not part of what is matched, which the descent does
    // not handle, so it is not run.
    std::optional<Part> whole = options.extended ? std::nullopt : analyzer.run();
    FirstBytes result;
    // The text is searched as well, since the descent may not have run or may have stopped before
    // reaching the escape.
    result.start_dependent = analyzer.start_dependent() || pattern.find("\\G") != std::string_view::npos ||
                             pattern.find("\\K") != std::string_view::npos;
    if (!whole) {
        result.bytes = all_bytes();
        return result;
    }
    // An empty match is described by the bytes that may follow it, so a* yields every byte.
    result.bytes = whole->nonempty | whole->empty;
    result.known = true;
    // A requirement that any byte meets rules nothing out and is not reported.
    if (whole->required && !whole->required->all()) {
        result.required = whole->required;
    }
    return result;
}

}  // namespace vantle_publish_core::render::code_highlight

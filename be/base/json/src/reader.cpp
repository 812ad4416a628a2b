/*
 * Pulls JSON tokens from a text and builds values from them, with faults that carry a byte offset.
 * The cursor pos_ is shared by the methods: peek looks at the next significant character, and the
 * scanners move past what they accept. Containers follow a fixed order: enter, then next_element
 * or next_key with colon until false, then leave and end_array or end_object. read_value drives
 * these calls recursively, skip_value checks a value without building it, and parse adds the check
 * for leftover text and turns an offset into line and column.
 */
#include "base/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text/debug_quote.hpp"
#include "base/text/number.hpp"
#include "base/text/utf8.hpp"
#include "string_scan.hpp"

namespace base::json {
namespace {

// Takes an int so that the negative end-of-text result of the peek calls can be passed straight in
// and is no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether a number text whose value over- or underflowed a double is too large (rather
// than too small): its decimal exponent, counted from the first non-zero digit, is
// positive. The digits move that exponent by at most their count, so an explicit exponent
// is read up to just past it: beyond, the sum has the sign of the explicit exponent alone.
bool too_large(std::string_view digits) {
    const long cap = static_cast<long>(digits.size()) + 1;
    // For 1e400 the digit 1 gives 1 and the exponent is capped at 6, so the sum is 7 and the
    // number is too large. For 0.001e-400 the two zeros after the point give -2, the capped
    // exponent adds -11, and the number is too small.
    long exponent = 0;
    bool seen_nonzero = false, after_point = false;
    std::size_t i = digits[0] == '-' ? 1 : 0;
    for (; i < digits.size(); ++i) {
        char c = digits[i];
        if (c == '.') {
            after_point = true;
        } else if (c == 'e' || c == 'E') {
            long e = 0;
            std::string_view rest = digits.substr(i + 1);
            bool negative = !rest.empty() && rest[0] == '-';
            if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
            // Capping at each digit also keeps a very long exponent from overflowing the long.
            for (char d : rest) e = std::min(e * 10 + (d - '0'), cap);
            exponent += negative ? -e : e;
            break;
        } else if (!seen_nonzero) {
            if (c != '0') {
                seen_nonzero = true;
                if (!after_point) ++exponent;
            } else if (after_point) {
                --exponent;
            }
        } else if (!after_point) {
            ++exponent;
        }
    }
    // Without a non-zero digit the value is zero whatever its exponent, so it is not too large.
    return seen_nonzero && exponent > 0;
}

}  // namespace

Position position_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t last = before.rfind('\n');
    std::size_t column = last == std::string_view::npos ? offset : offset - last - 1;
    return {line, column};
}

std::string describe(std::string_view text, const Fault& fault) {
    // A fault without an offset is reported at the end of the text.
    Position p = position_at(text, fault.offset == Fault::unplaced ? text.size() : fault.offset);
    std::string out = fault.message;
    out += " at line ";
    text::append_u64(out, p.line);
    out += " column ";
    text::append_u64(out, p.column);
    return out;
}

std::string unexpected_string(std::string_view s) { return "string " + text::debug_quote(s); }

// Only the member that belongs to n.kind is read. Integers and floats are worded differently, so 5
// gives "integer `5`".
std::string unexpected_number(const Number& n) {
    std::string out;
    switch (n.kind) {
        case Number::Kind::UInt:
            out = "integer `";
            text::append_u64(out, n.u);
            break;
        case Number::Kind::Int:
            out = "integer `";
            text::append_i64(out, n.i);
            break;
        case Number::Kind::Float:
            out = "floating point `";
            text::append_float_json(out, n.f);
            break;
    }
    out += '`';
    return out;
}

// For a character that was looked at but not consumed. Adding one makes the column include that
// character, as error() does for a consumed one; at the end of the text the offset stays at its
// size.
Fault Reader::peek_error(std::string_view message) const {
    return Fault{FaultClass::Syntax, std::string(message), std::min(pos_ + 1, text_.size())};
}

// For a fault noticed after the character was consumed, so pos_ already lies behind it.
Fault Reader::error(std::string_view message) const { return Fault{FaultClass::Syntax, std::string(message), pos_}; }

// Matches the remainder of a literal whose first letter the caller has consumed. What follows is
// not checked: in nullx the x is left for the next step to refuse.
Read<void> Reader::ident(std::string_view rest) {
    for (char expected : rest) {
        int c = next_raw();
        if (c < 0) return std::unexpected(error("EOF while parsing a value"));
        if (c != static_cast<unsigned char>(expected)) return std::unexpected(error("expected ident"));
    }
    return {};
}

// Checks the JSON number grammar and collects the integer digits in one pass. is_float is set by a
// fraction, an exponent or an integer part too big for 64 bits; number() then converts from the
// text and does not use significand.
Read<Reader::Scan> Reader::scan_number() {
    Scan s;
    s.start = pos_;
    if (peek_raw() == '-') {
        s.positive = false;
        ++pos_;
    }
    int c = next_raw();
    if (c < 0) return std::unexpected(error("EOF while parsing a value"));
    if (c == '0') {
        // A leading zero must stand alone, so 01 is refused while 0.1 and 0 pass.
        if (is_digit(peek_raw())) return std::unexpected(peek_error("invalid number"));
    } else if (c >= '1' && c <= '9') {
        s.significand = static_cast<std::uint64_t>(c - '0');
        while (is_digit(peek_raw())) {
            auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tests before multiplying, so the sum cannot wrap. 18446744073709551615 still fits;
            // with a last digit of 6 the limit drops to 1844674407370955160, the significand is
            // above it, and the number becomes a float.
            if (!s.is_float && s.significand > (UINT64_MAX - digit) / 10) s.is_float = true;
            if (!s.is_float) s.significand = s.significand * 10 + digit;
            // Digits are still consumed after the switch to float, because the conversion needs
            // the full text.
            ++pos_;
        }
    } else {
        return std::unexpected(error("invalid number"));
    }
    if (peek_raw() == '.') {
        s.is_float = true;
        ++pos_;
        // The point needs at least one digit after it. The message depends on whether the text has
        // ended or another character follows.
        if (!is_digit(peek_raw())) {
            return std::unexpected(peek_error(pos_ < text_.size() ? "invalid number" : "EOF while parsing a value"));
        }
        while (is_digit(peek_raw())) ++pos_;
    }
    if (peek_raw() == 'e' || peek_raw() == 'E') {
        s.is_float = true;
        ++pos_;
        if (peek_raw() == '+' || peek_raw() == '-') ++pos_;
        // A sign is optional but one digit is required, so 1e and 1e+ are both refused.
        int d = next_raw();
        if (d < 0) return std::unexpected(error("EOF while parsing a value"));
        if (!is_digit(d)) return std::unexpected(error("invalid number"));
        while (is_digit(peek_raw())) ++pos_;
    }
    return s;
}

// Picks the kind that holds the literal: UInt for non-negative integers, Int for negative ones,
// Float for the rest.
Read<Number> Reader::number() {
    auto scanned = scan_number();
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    const Scan& s = *scanned;
    Number n;
    if (s.is_float) {
        std::string_view digits = text_.substr(s.start, pos_ - s.start);
        n.kind = Number::Kind::Float;
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n.f);
        // from_chars gives the same code for too large and too small and leaves the value unset.
        // The first is an error, as for 1e400; the second, as for 1e-400, becomes a zero with the
        // literal's sign.
        if (res.ec == std::errc::result_out_of_range) {
            if (too_large(digits)) return std::unexpected(error("number out of range"));
            n.f = s.positive ? 0.0 : -0.0;
        }
    } else if (s.positive) {
        n.kind = Number::Kind::UInt;
        n.u = s.significand;
    } else if (s.significand == 0) {
        // An integer cannot hold the sign of -0, so it is kept as a float.
        n.kind = Number::Kind::Float;
        n.f = -0.0;
    } else if (s.significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        n.kind = Number::Kind::Int;
        // Negated as unsigned, where wrapping is defined: 9223372036854775808 turns into the
        // smallest int64, which could not be reached by negating a positive int64.
        n.i = static_cast<std::int64_t>(0 - s.significand);
    } else {
        n.kind = Number::Kind::Float;
        // Below the int64 range, as in -9223372036854775809, precision is given up for a double.
        n.f = -static_cast<double>(s.significand);
    }
    return n;
}

Read<std::uint16_t> Reader::hex_escape() {
    if (text_.size() - pos_ < 4) {
        // Moves to the end first, so that the fault points there and not at the start of the
        // cut-off escape.
        pos_ = text_.size();
        return std::unexpected(error("EOF while parsing a string"));
    }
    int value = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
        int h = text::hex_digit_value(text_[pos_ + k]);
        valid = valid && h >= 0;
        value = value * 16 + std::max(h, 0);
    }
    // The four characters are consumed before a bad one is refused, so the offset lies behind the
    // whole escape.
    pos_ += 4;
    if (!valid) return std::unexpected(error("invalid escape"));
    return static_cast<std::uint16_t>(value);
}

// Handles what follows a backslash already consumed. With keep the decoded text is appended to
// scratch_; without it the escape is only checked.
Read<void> Reader::escape(bool keep) {
    int c = next_raw();
    char plain;
    switch (c) {
        case -1: return std::unexpected(error("EOF while parsing a string"));
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            auto first = hex_escape();
            if (!first) return std::unexpected(std::move(first.error()));
            // A skipped string gets its hex digits checked but not its surrogate pairing.
            if (!keep) return {};
            char32_t n = *first;
            if (n >= 0xDC00 && n <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
            if (n < 0xD800 || n > 0xDBFF) {
                text::append_utf8(scratch_, n);
                return {};
            }
            for (char expected : {'\\', 'u'}) {
                int next = peek_raw();
                if (next < 0) return std::unexpected(error("EOF while parsing a string"));
                ++pos_;
                if (next != expected) return std::unexpected(error("unexpected end of hex escape"));
            }
            auto second = hex_escape();
            if (!second) return std::unexpected(std::move(second.error()));
            if (*second < 0xDC00 || *second > 0xDFFF) {
                return std::unexpected(error("lone leading surrogate in hex escape"));
            }
            // Joins the pair: D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, which is
            // 0x1F600.
            text::append_utf8(scratch_, 0x10000 + ((n - 0xD800) << 10) + (*second - 0xDC00u));
            return {};
        }
        default: return std::unexpected(error("invalid escape"));
    }
    if (keep) scratch_.push_back(plain);
    return {};
}

// Reads on to the closing quote and consumes it. With keep, plain runs and decoded escapes are
// appended to scratch_, so the caller must have set its content beforehand. UTF-8 is not checked
// here.
Read<void> Reader::scan_string(bool keep) {
    const char* data = text_.data();
    const std::size_t size = text_.size();
    // Start of the plain bytes not yet copied; they are appended in one piece when a special byte
    // ends the run.
    std::size_t run = pos_;
    for (;;) {
        for (;;) {
            // A word load reads eight bytes, so the last few of the text are taken one at a time.
            if (size - pos_ < 8) {
                while (pos_ < size && !detail::is_special(static_cast<unsigned char>(data[pos_]))) ++pos_;
                break;
            }
            const std::size_t plain = detail::plain_prefix(detail::load_word(data + pos_));
            pos_ += plain;
            // Fewer than eight plain bytes means that the cursor now stands on a special one.
            if (plain < 8) break;
        }
        if (pos_ == size) return std::unexpected(error("EOF while parsing a string"));
        char c = data[pos_];
        if (keep) scratch_.append(data + run, pos_ - run);
        if (c == '"') {
            ++pos_;
            return {};
        }
        // Past the quote case only a backslash or a bare control character is left, and the latter
        // must be written as an escape.
        ++pos_;
        if (c != '\\')
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (auto r = escape(keep); !r) return r;
        // The next run begins behind the escape, whose decoded form is already in the buffer.
        run = pos_;
    }
}

// Starts behind the opening quote and consumes the closing one. The result may refer to scratch_,
// so it has to be used or copied before another string is read.
Read<std::string_view> Reader::string() {
    // A string without escapes is returned as a view of the text; otherwise the decoded
    // text is built in the scratch buffer.
    const char* data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t start = pos_;
    std::size_t end = pos_;
    // Collects the bits of the string's bytes; if no high bit turns up, the text is pure ASCII and
    // needs no UTF-8 check.
    std::uint64_t seen = 0;
    for (;;) {
        if (size - end >= 8) {
            const std::uint64_t w = detail::load_word(data + end);
            const std::size_t plain = detail::plain_prefix(w);
            if (plain == 8) {
                seen |= w;
                end += 8;
                continue;
            }
            // Only the bytes before the special one count, since those behind it may lie outside
            // the string.
            seen |= detail::first_bytes(w, plain);
            end += plain;
            break;
        }
        if (end == size || detail::is_special(static_cast<unsigned char>(data[end]))) break;
        seen |= static_cast<unsigned char>(data[end]);
        ++end;
    }
    std::string_view result;
    if (end < size && data[end] == '"') {
        pos_ = end + 1;
        result = text_.substr(start, end - start);
        if ((seen & detail::byte_highs) == 0) return result;
    } else {
        // Stopped by an escape, a control character or the end of the text. What was found so far
        // is copied, replacing the previous string, and scan_string goes on from there or reports
        // the fault.
        scratch_.assign(data + start, end - start);
        pos_ = end;
        if (auto r = scan_string(true); !r) return std::unexpected(std::move(r.error()));
        result = scratch_;
    }
    // Checked once the string is complete, so the offset of this fault lies behind the closing
    // quote.
    if (!text::is_valid_utf8(result)) return std::unexpected(error("invalid unicode code point"));
    return result;
}

// Consumes the opening bracket and takes one level from depth_, which bounds the recursion of
// read_value. The last level is never handed out: with depth_ at 3, two nested containers can be
// entered and a third is refused. A leave must follow for the level to be returned.
Read<void> Reader::enter() {
    if (depth_ <= 1) return std::unexpected(peek_error("recursion limit exceeded"));
    --depth_;
    ++pos_;
    return {};
}

// Moves to the next element, or answers false at the closing bracket and leaves it for end_array.
// The caller starts with first set to true and passes the same flag each time.
Read<bool> Reader::next_element(bool& first) {
    int c = peek();
    if (c == ']') return false;
    if (c == ',' && !first) {
        ++pos_;
        c = peek();
    } else if (c >= 0) {
        if (!first) return std::unexpected(peek_error("expected `,` or `]`"));
        // A comma straight after the bracket also comes through here; it is then refused by
        // whoever tries to read it as a value.
        first = false;
    } else {
        return std::unexpected(peek_error("EOF while parsing a list"));
    }
    // Reached only behind a comma, because an empty array returned at the top.
    if (c == ']') return std::unexpected(peek_error("trailing comma"));
    if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
    return true;
}

// Also serves callers that stop before the array does, such as a record with fewer fields than
// elements; that is where the comma case arises.
Read<void> Reader::end_array() {
    int c = peek();
    if (c == ']') {
        ++pos_;
        return {};
    }
    if (c == ',') {
        ++pos_;
        if (peek() == ']') return std::unexpected(peek_error("trailing comma"));
        return std::unexpected(peek_error("trailing characters"));
    }
    if (c >= 0) return std::unexpected(peek_error("trailing characters"));
    return std::unexpected(peek_error("EOF while parsing a list"));
}

// Works like next_element, but also reads the key and leaves the cursor before the colon. The key
// has the lifetime of a string() result, so it must be copied before the value is read if it is
// still needed.
Read<bool> Reader::next_key(bool& first, std::string_view& key) {
    int c = peek();
    if (c == '}') return false;
    if (c == ',' && !first) {
        ++pos_;
        c = peek();
    } else if (c >= 0) {
        if (!first) return std::unexpected(peek_error("expected `,` or `}`"));
        first = false;
    } else {
        return std::unexpected(peek_error("EOF while parsing an object"));
    }
    if (c == '"') {
        ++pos_;
        auto k = string();
        if (!k) return std::unexpected(std::move(k.error()));
        key = *k;
        return true;
    }
    if (c == '}') return std::unexpected(peek_error("trailing comma"));
    if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
    return std::unexpected(peek_error("key must be a string"));
}

Read<void> Reader::colon() {
    int c = peek();
    if (c == ':') {
        ++pos_;
        return {};
    }
    if (c >= 0) return std::unexpected(peek_error("expected `:`"));
    return std::unexpected(peek_error("EOF while parsing an object"));
}

// Consumes the brace that next_key left unread. Unlike in end_array, a comma is reported without
// being stepped over.
Read<void> Reader::end_object() {
    int c = peek();
    if (c == '}') {
        ++pos_;
        return {};
    }
    if (c == ',') return std::unexpected(peek_error("trailing comma"));
    if (c >= 0) return std::unexpected(peek_error("trailing characters"));
    return std::unexpected(peek_error("EOF while parsing an object"));
}

// Blanks after the value are fine; another character is not.
Read<void> Reader::end() {
    if (peek() >= 0) return std::unexpected(peek_error("trailing characters"));
    return {};
}

// Checks and passes over one value with a loop and its own stack, so deep nesting costs no call
// stack and does not count against depth_. Strings are scanned without decoding, and nothing is
// kept.
Read<void> Reader::skip_value() {
    // Open containers below the innermost one; the innermost is kept in `enclosing`.
    std::string stack;
    char enclosing = 0;
    for (;;) {
        int c = peek();
        char frame = 0;
        switch (c) {
            case -1: return std::unexpected(peek_error("EOF while parsing a value"));
            case 'n':
            case 't':
            case 'f': {
                ++pos_;
                auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
                if (!r) return r;
                break;
            }
            case '"': {
                ++pos_;
                auto r = scan_string(false);
                if (!r) return r;
                break;
            }
            case '[':
            case '{':
                // The container around the new one is set aside until the new one closes.
                if (enclosing) stack.push_back(enclosing);
                enclosing = 0;
                ++pos_;
                frame = static_cast<char>(c);
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    auto r = scan_number();
                    if (!r) return std::unexpected(std::move(r.error()));
                    break;
                }
                return std::unexpected(peek_error("expected value"));
        }
        // A value has just ended or a container has just opened; frame becomes the container to
        // continue in. A comma is not acceptable right after an opening bracket.
        bool accept_comma = true;
        if (frame) {
            accept_comma = false;
        } else if (enclosing) {
            frame = enclosing;
            enclosing = 0;
        } else if (!stack.empty()) {
            frame = stack.back();
            stack.pop_back();
        } else {
            // A scalar outside a container was the whole value.
            return {};
        }
        // Closes as many containers as end here. In {"a":[1]} the 1 leaves frame at the square
        // bracket, its end takes the brace from the stack, and the brace's end finds the stack
        // empty and returns.
        for (;;) {
            c = peek();
            if (c == ',' && accept_comma) {
                ++pos_;
                break;
            }
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                ++pos_;
                if (stack.empty()) return {};
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (c >= 0) {
                // Directly after an opening bracket this is the start of the first element or key,
                // so it is left for the code below.
                if (!accept_comma) break;
                return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            }
            return std::unexpected(
                peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
        }
        // In an object the key and its colon are passed here, so that the outer loop always starts
        // at a value.
        if (frame == '{') {
            c = peek();
            if (c != '"') {
                return std::unexpected(peek_error(c >= 0 ? "key must be a string" : "EOF while parsing an object"));
            }
            ++pos_;
            if (auto r = scan_string(false); !r) return r;
            if (auto r = colon(); !r) return r;
        }
        if (enclosing) stack.push_back(enclosing);
        enclosing = frame;
    }
}

// Names the value at the cursor for a type fault. A scalar is consumed, which puts the offset
// behind it; an array or object is named by its bracket alone and left unread. If the scalar is
// itself malformed, its own Syntax fault is returned instead.
Fault Reader::invalid_type(std::string_view expected) {
    std::string found;
    int c = peek();
    switch (c) {
        case 'n':
        case 't':
        case 'f': {
            ++pos_;
            if (auto r = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse"); !r) return std::move(r.error());
            found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
            break;
        }
        case '"': {
            ++pos_;
            auto s = string();
            if (!s) return std::move(s.error());
            found = unexpected_string(*s);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (c == '-' || is_digit(c)) {
                auto n = number();
                if (!n) return std::move(n.error());
                found = unexpected_number(*n);
                break;
            }
            return peek_error("expected value");
    }
    Fault f{FaultClass::Data, "invalid type: " + found + ", expected " + std::string(expected), pos_};
    return f;
}

// Builds one value, calling itself for nested ones. enter runs before each descent, so the depth
// limit of the reader also limits the recursion here.
Read<Value> read_value(Reader& r) {
    int c = r.peek();
    switch (c) {
        case -1: return std::unexpected(r.peek_error("EOF while parsing a value"));
        case 'n':
        case 't':
        case 'f': {
            r.eat();
            if (auto ok = r.ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse"); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
            if (c == 'n') return Value();
            return Value(c == 't');
        }
        case '"': {
            r.eat();
            auto s = r.string();
            if (!s) return std::unexpected(std::move(s.error()));
            return Value(*s);
        }
        case '[': {
            if (auto ok = r.enter(); !ok) return std::unexpected(std::move(ok.error()));
            Array items;
            bool first = true;
            for (;;) {
                auto more = r.next_element(first);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                auto item = read_value(r);
                if (!item) return item;
                items.push_back(std::move(*item));
            }
            // Gives the level back before the closing bracket is consumed, so that siblings that
            // follow have the same depth available.
            r.leave();
            if (auto ok = r.end_array(); !ok) return std::unexpected(std::move(ok.error()));
            return Value(std::move(items));
        }
        case '{': {
            if (auto ok = r.enter(); !ok) return std::unexpected(std::move(ok.error()));
            Object members;
            bool first = true;
            std::string_view key;
            for (;;) {
                auto more = r.next_key(first, key);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                // Copied, because strings in the value may overwrite the buffer that key refers
                // to.
                std::string name(key);
                if (auto ok = r.colon(); !ok) return std::unexpected(std::move(ok.error()));
                auto item = read_value(r);
                if (!item) return item;
                // With a repeated key the last value wins: {"a":1,"a":2} gives a as 2.
                members.insert_or_assign(std::move(name), std::move(*item));
            }
            r.leave();
            if (auto ok = r.end_object(); !ok) return std::unexpected(std::move(ok.error()));
            return Value(std::move(members));
        }
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                auto n = r.number();
                if (!n) return std::unexpected(std::move(n.error()));
                switch (n->kind) {
                    case Number::Kind::UInt: return Value(n->u);
                    case Number::Kind::Int: return Value(n->i);
                    case Number::Kind::Float: return Value(n->f);
                }
            }
            return std::unexpected(r.peek_error("expected value"));
    }
}

// Accepts exactly one value with nothing but blanks behind it. The fault becomes a message with
// line and column, so the caller does not need the text to place it.
Result<Value> parse(std::string_view text) {
    Reader reader(text);
    auto value = read_value(reader);
    if (value) {
        // Leftover text replaces a value that was read correctly by an error, so 1 2 fails as a
        // whole.
        if (auto end = reader.end(); !end) value = std::unexpected(std::move(end.error()));
    }
    if (!value) return base::err::fail(describe(text, value.error()));
    return std::move(*value);
}

}  // namespace base::json

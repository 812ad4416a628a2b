// Built-in filters on texts.
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/text/case.hpp"
#include "base/text/grapheme.hpp"
#include "base/text/slug.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "base/url/encode.hpp"
#include "builtins/arg_reading.hpp"
#include "builtins/filters/filters.hpp"

namespace vexa::builtins::filters {

namespace {

// The returned pointer borrows the string held inside `value`, so it is good just as long as
// `value` is. A value of another type becomes an input error that names `filter`.
Result<const std::string*> text_input(std::string_view filter, const Value& value) {
    if (!value.is_string()) return fail(input_error(filter, value, "String"));
    return &value.as_string();
}

// Fails in two distinct ways: one error for an absent argument, another for an argument of the
// wrong type. On success the view points into the string stored in `args`, so `args` has to
// outlive it.
Result<std::string_view> required_string(const Args& args, std::string_view filter, std::string_view arg) {
    const Value* v = args.get(arg);
    if (v == nullptr)
        return fail(Error("Filter `" + std::string(filter) + "` expected an arg called `" + std::string(arg) + "`"));
    if (!v->is_string()) return fail(arg_type_error(filter, arg, *v, "String"));
    return std::string_view(v->as_string());
}

// Works left to right over matches that don't overlap, and text taken from `to` is not searched
// again. `from` must not be empty: find would then return `pos` itself, `pos` would not advance
// and the loop would not end.
void replace_all_into(std::string& out, std::string_view text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while (true) {
        auto at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        // Copies the stretch between the previous match and this one. With "a,b", "," and ";" the
        // first round appends "a" and ";", and the tail after the loop adds "b".
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    replace_all_into(out, text, from, to);
    return out;
}

// "\n" and "\t" written as two characters become a line feed and a tab.
std::string pattern_escapes(std::string_view pat) { return replace_all(replace_all(pat, "\\n", "\n"), "\\t", "\t"); }

// The text of `value` after a text-to-text step, with the input check.
template <class Step>
Result<Value> on_text(std::string_view filter, const Value& value, Step&& step) {
    // Shared path of the filters that need nothing but the text. Filters that read arguments call
    // text_input themselves, so that they can return on a bad argument before doing any work.
    auto text = text_input(filter, value);
    if (!text) return fail(std::move(text.error()));
    return Value(step(**text));
}

// Maximal runs of Unicode word characters (letters, marks, decimal digits, connectors).
const RE2& words_re() {
    // Compiled on the first call and reused from then on. The two groups split a word into its
    // first character and the rest, which is what title needs to give them different cases.
    static const RE2 re("(?P<first>[\\pL\\pM\\p{Nd}\\p{Pc}])(?P<rest>[\\pL\\pM\\p{Nd}\\p{Pc}]*)");
    return re;
}

// The full case mappings of ASCII text are the ASCII ones.
std::string full_upper(std::string_view s) {
    return base::text::is_ascii(s) ? base::text::ascii_uppercase(s) : base::text::to_upper(s);
}
std::string full_lower(std::string_view s) {
    return base::text::is_ascii(s) ? base::text::ascii_lowercase(s) : base::text::to_lower(s);
}

// The first `count` grapheme clusters. In ASCII text without carriage returns every byte is
// a cluster, as long as the byte after the cut is ASCII too (a combining mark would join it).
std::string_view cluster_prefix(std::string_view s, std::size_t count) {
    // Looks one byte past the cut when there is one. The comparison comes before the addition, so
    // a huge `count` can't wrap around. For "abc" and 2 it checks 3 bytes and returns "ab".
    std::size_t checked = count < s.size() ? count + 1 : s.size();
    std::string_view head = s.substr(0, checked);
    // A carriage return followed by a line feed forms one cluster of two bytes, so counting bytes
    // would go wrong there. Such text, and text with a byte outside ASCII in the checked part,
    // takes the full segmentation below.
    if (base::text::is_ascii(head) && head.find('\r') == std::string_view::npos)
        return s.substr(0, std::min(count, s.size()));
    return base::text::grapheme_prefix(s, count);
}

}  // namespace

Result<Value> upper(const Value& value, const Args&) {
    return on_text("upper", value, [](const std::string& s) { return full_upper(s); });
}

Result<Value> lower(const Value& value, const Args&) {
    return on_text("lower", value, [](const std::string& s) { return full_lower(s); });
}

Result<Value> trim(const Value& value, const Args&) {
    return on_text("trim", value, [](const std::string& s) { return std::string(base::text::trim(s)); });
}

Result<Value> trim_start(const Value& value, const Args&) {
    return on_text("trim_start", value, [](const std::string& s) { return std::string(base::text::trim_start(s)); });
}

Result<Value> trim_end(const Value& value, const Args&) {
    return on_text("trim_end", value, [](const std::string& s) { return std::string(base::text::trim_end(s)); });
}

// Removes whole copies of the pattern from the front until the text no longer starts with it:
// "ababc" with "ab" gives "c". The pattern passes through pattern_escapes first, so a written "\n"
// removes line feeds.
Result<Value> trim_start_matches(const Value& value, const Args& args) {
    auto text = text_input("trim_start_matches", value);
    if (!text) return fail(std::move(text.error()));
    auto pat = required_string(args, "trim_start_matches", "pat");
    if (!pat) return fail(std::move(pat.error()));
    std::string p = pattern_escapes(*pat);
    // A view is shortened instead of the string, so nothing is copied until the result is built.
    // The empty check below matters because every text starts with an empty pattern and removing
    // zero bytes would loop forever.
    std::string_view s = **text;
    if (!p.empty())
        while (s.starts_with(p)) s.remove_prefix(p.size());
    return Value(std::string(s));
}

// The mirror image of trim_start_matches: "cabab" with "ab" gives "c". An empty pattern leaves the
// text as it is, and skipping the loop for it is what keeps the filter from running forever.
Result<Value> trim_end_matches(const Value& value, const Args& args) {
    auto text = text_input("trim_end_matches", value);
    if (!text) return fail(std::move(text.error()));
    auto pat = required_string(args, "trim_end_matches", "pat");
    if (!pat) return fail(std::move(pat.error()));
    std::string p = pattern_escapes(*pat);
    std::string_view s = **text;
    if (!p.empty())
        while (s.ends_with(p)) s.remove_suffix(p.size());
    return Value(std::string(s));
}

// Cuts after `length` grapheme clusters and then adds `end`. The ending comes on top of the limit:
// "hello" with length 2 gives "he" plus the ellipsis, three characters in total.
Result<Value> truncate(const Value& value, const Args& args) {
    auto text = text_input("truncate", value);
    if (!text) return fail(std::move(text.error()));
    auto length = opt_usize(args, "truncate", "length");
    if (!length) return fail(std::move(length.error()));
    auto end = opt_string(args, "truncate", "end");
    if (!end) return fail(std::move(end.error()));
    std::size_t limit = length->value_or(255);
    std::string_view prefix = cluster_prefix(**text, limit);
    // The prefix covering the whole text means that nothing was cut, so no ending is added.
    // "hello" with length 5 comes back unchanged.
    if (prefix.size() == (*text)->size()) return Value(**text);
    std::string out(prefix);
    out += end->value_or("\u2026");
    return Value(std::move(out));
}

// Counts the places where a word begins, that is, a character that isn't white space while
// `in_word` is false. Runs of white space therefore count once, and leading or trailing white
// space adds nothing: " a  b " gives 2.
Result<Value> wordcount(const Value& value, const Args&) {
    auto text = text_input("wordcount", value);
    if (!text) return fail(std::move(text.error()));
    const std::string& s = **text;
    std::uint64_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < s.size();) {
        auto d = base::text::decode_utf8(s, i);
        // Bytes that don't decode as UTF-8 count as part of a word, not as a gap between words.
        bool space = d.valid && base::text::is_white_space(d.code_point);
        if (!space && !in_word) ++words;
        in_word = !space;
        i += d.length;
    }
    return Value(words);
}

// Unlike split and the trim_*_matches filters, `from` is used literally here, without
// pattern_escapes. The two branches differ in how they find matches, since replace_all can't take
// an empty pattern.
Result<Value> replace(const Value& value, const Args& args) {
    auto text = text_input("replace", value);
    if (!text) return fail(std::move(text.error()));
    auto from = required_string(args, "replace", "from");
    if (!from) return fail(std::move(from.error()));
    auto to = required_string(args, "replace", "to");
    if (!to) return fail(std::move(to.error()));
    const std::string& s = **text;
    const std::size_t max = args.limits().max_value_bytes;
    if (!from->empty()) {
        // A replacement no longer than the pattern can't make the text grow, so the size is worked
        // out ahead just for longer ones.
        if (to->size() > from->size()) {
            std::size_t count = 0;
            // Steps over matches exactly as replace_all_into does, so the count equals the number
            // of replacements made later.
            for (auto at = s.find(*from); at != std::string::npos; at = s.find(*from, at + from->size())) ++count;
            std::size_t growth = to->size() - from->size();
            // Asks whether size + count * growth exceeds `max` without computing a product that
            // could overflow. With max 100, size 10, 5 matches and growth 20, 90 / 5 is 18 and 20
            // is more, so it fails; the result would have had 110 bytes. The earlier conditions
            // prevent division by zero and a subtraction that wraps.
            if (count > 0 && (s.size() > max || growth > (max - s.size()) / count))
                return fail(value_too_large(args.limits()));
        }
        return Value(replace_all(s, *from, *to));
    }
    // An empty pattern matches before every character and at the end.
    std::string out;
    // Goes by whole code points so that `to` is not put inside a multi-byte character. "ab" with
    // "-" becomes "-a-b-", and an empty text becomes a single copy of `to`.
    for (std::size_t i = 0; i < s.size();) {
        if (out.size() > max) return fail(value_too_large(args.limits()));
        auto d = base::text::decode_utf8(s, i);
        out.append(*to);
        out.append(s, i, d.length);
        i += d.length;
    }
    out.append(*to);
    return Value(std::move(out));
}

// Raises the first code point and lowers everything after it, so "hELLO wORLD" becomes "Hello
// world". title does the same to each word separately.
Result<Value> capitalize(const Value& value, const Args&) {
    return on_text("capitalize", value, [](const std::string& s) {
        // The decode below reads at index 0, so an empty text has to leave first.
        if (s.empty()) return std::string();
        auto first = base::text::decode_utf8(s, 0);
        return full_upper(std::string_view(s).substr(0, first.length)) +
               full_lower(std::string_view(s).substr(first.length));
    });
}

// Each word found by words_re gets an upper-case first character and a lower-case rest, while the
// text between words is copied untouched. An underscore is a connector and doesn't end a word:
// "foo_bar bAZ" becomes "Foo_bar Baz".
Result<Value> title(const Value& value, const Args&) {
    return on_text("title", value, [](const std::string& s) {
        std::string out;
        out.reserve(s.size());
        re2::StringPiece input(s);
        re2::StringPiece groups[3];
        std::size_t pos = 0;
        while (pos <= s.size() && words_re().Match(input, pos, s.size(), RE2::UNANCHORED, groups, 3)) {
            // The groups point into `s` itself, so subtracting the two data pointers gives the
            // offset of the match.
            std::size_t start = static_cast<std::size_t>(groups[0].data() - s.data());
            out.append(s, pos, start - pos);
            out += full_upper(std::string_view(groups[1].data(), groups[1].size()));
            out += full_lower(std::string_view(groups[2].data(), groups[2].size()));
            pos = start + groups[0].size();
            if (groups[0].empty()) break;
        }
        // Appends what follows the last word. `pos` may equal the size here, which append accepts
        // and treats as nothing to add.
        out.append(s, pos, std::string::npos);
        return out;
    });
}

// The pair "\r\n" is handled before the single "\n". In the other order "a\r\nb" would keep its
// carriage return and become "a\r<br>b" instead of "a<br>b". A carriage return standing alone
// stays.
Result<Value> linebreaksbr(const Value& value, const Args&) {
    return on_text("linebreaksbr", value,
                   [](const std::string& s) { return replace_all(replace_all(s, "\r\n", "<br>"), "\n", "<br>"); });
}

// The text without comments (<!-- -->, on one line) and tags (< up to the next >), both taken
// leftmost first, a comment before a tag.
std::string without_tags(std::string_view s) {
    // `pos` marks the end of what has been handled. Each round finds the next "<", decides where
    // the markup ends, copies the text before it and jumps past it: "a<b>c" gives "ac".
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t open = s.find('<', pos);
        if (open == std::string_view::npos) break;
        std::size_t end = std::string_view::npos;
        // `end` stays npos if the comment has no close or contains a line feed, and the tag rule
        // below then decides. For "<!-- <b>\n -->x" that rule ends at the ">" of "<b>", leaving
        // "\n -->x".
        if (s.substr(open, 4) == "<!--") {
            std::size_t close = s.find("-->", open + 4);
            if (close != std::string_view::npos &&
                s.substr(open + 4, close - open - 4).find('\n') == std::string_view::npos)
                end = close + 3;
        }
        if (end == std::string_view::npos) {
            std::size_t gt = s.find('>', open + 1);
            if (gt != std::string_view::npos) end = gt + 1;
        }
        if (end == std::string_view::npos) {
            // No tag starts here; the < stays.
            out.append(s.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        out.append(s.substr(pos, open - pos));
        pos = end;
    }
    out.append(s.substr(pos));
    return out;
}

Result<Value> striptags(const Value& value, const Args&) {
    return on_text("striptags", value, [](const std::string& s) { return without_tags(s); });
}

// Drops white space that stands between two tags and keeps the rest: "<p> <b>x </b>" becomes
// "<p><b>x </b>".
Result<Value> spaceless(const Value& value, const Args&) {
    return on_text("spaceless", value, [](const std::string& s) {
        std::string out;
        out.reserve(s.size());
        std::size_t i = 0;
        while (i < s.size()) {
            out.push_back(s[i]);
            if (s[i] != '>') {
                ++i;
                continue;
            }
            // A run of White_Space between ">" and "<" goes.
            std::size_t j = i + 1;
            while (j < s.size()) {
                auto d = base::text::decode_utf8(s, j);
                if (!d.valid || !base::text::is_white_space(d.code_point)) break;
                j += d.length;
            }
            // Jumps to the "<" just when the white space runs right up to one. Otherwise the loop
            // moves on by one byte, and the white space already looked at is copied in the
            // following rounds.
            if (j > i + 1 && j < s.size() && s[j] == '<')
                i = j;
            else
                ++i;
        }
        return out;
    });
}

Result<Value> escape(const Value& value, const Args&) {
    return on_text("escape_html", value, [](const std::string& s) { return escape_html(s); });
}

// One pass over the characters, so the "&" of an inserted entity is not escaped again: "<" becomes
// "&lt;" and not "&amp;lt;".
Result<Value> escape_xml(const Value& value, const Args&) {
    return on_text("escape_xml", value, [](const std::string& s) {
        std::string out;
        out.reserve(s.size() * 2);
        for (char c : s) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out.push_back(c);
            }
        }
        return out;
    });
}

namespace {

// urlencode keeps what commonly stands unescaped in a path.
constexpr base::url::EncodeSet kPathKeepingSet = base::url::non_alphanumeric_set.without("-._~/%");

}  // namespace

// As "%" is kept, a text that already holds "%20" is not encoded a second time into "%2520". As
// "/" is kept, the separators of a path survive.
Result<Value> urlencode(const Value& value, const Args&) {
    return on_text("urlencode", value,
                   [](const std::string& s) { return base::url::percent_encode(s, kPathKeepingSet); });
}

// Uses the set without the exceptions made by urlencode, so "/", "%", "-", "." and the like are
// encoded too. This suits a text that must form a single path segment or query value.
Result<Value> urlencode_strict(const Value& value, const Args&) {
    return on_text("urlencode_strict", value,
                   [](const std::string& s) { return base::url::percent_encode(s, base::url::non_alphanumeric_set); });
}

Result<Value> slugify(const Value& value, const Args&) {
    return on_text("slugify", value, [](const std::string& s) { return base::text::slugify(s); });
}

// Backslashes must be doubled first. If the quotes were done before, the backslashes put in front
// of them would be doubled as well.
Result<Value> addslashes(const Value& value, const Args&) {
    return on_text("addslashes", value, [](const std::string& s) {
        return replace_all(replace_all(replace_all(s, "\\", "\\\\"), "\"", "\\\""), "'", "\\'");
    });
}

// With n matches there are n + 1 pieces, empty ones included: "a,b," on "," gives "a", "b" and "".
// An empty text gives one empty piece. The pattern goes through pattern_escapes, so a written "\n"
// splits on line feeds.
Result<Value> split(const Value& value, const Args& args) {
    auto text = text_input("split", value);
    if (!text) return fail(std::move(text.error()));
    auto pat = required_string(args, "split", "pat");
    if (!pat) return fail(std::move(pat.error()));
    std::string p = pattern_escapes(*pat);
    const std::string& s = **text;
    base::json::Array pieces;
    // Each piece costs an item beside its bytes, so many short pieces can outgrow the text.
    const std::size_t max_pieces = args.limits().max_value_bytes / value_item_bytes;
    // An empty pattern splits around every character and also yields an empty piece at both ends:
    // "ab" gives "", "a", "b", "". It needs its own loop because find would match at the same
    // place again and again.
    if (p.empty()) {
        pieces.emplace_back("");
        for (std::size_t i = 0; i < s.size();) {
            if (pieces.size() > max_pieces) return fail(value_too_large(args.limits()));
            auto d = base::text::decode_utf8(s, i);
            pieces.emplace_back(s.substr(i, d.length));
            i += d.length;
        }
        pieces.emplace_back("");
        return Value(std::move(pieces));
    }
    std::size_t pos = 0;
    while (true) {
        auto at = s.find(p, pos);
        if (at == std::string::npos) break;
        // Tested inside the loop, so an oversized result stops early and isn't built in full
        // first.
        if (pieces.size() > max_pieces) return fail(value_too_large(args.limits()));
        pieces.emplace_back(s.substr(pos, at - pos));
        pos = at + p.size();
    }
    pieces.emplace_back(s.substr(pos));
    return Value(std::move(pieces));
}

namespace {

// An optional sign, then digits, a point and digits (one side may be empty), an optional
// exponent; or inf, infinity, nan in any case.
std::optional<double> read_float(std::string_view s) {
    // The sign is taken off here and applied at the end, because from_chars doesn't accept a
    // leading "+". The form of the number is checked by hand before the conversion, and a text
    // that doesn't fit it gives no value.
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    std::string lowered = base::text::ascii_lowercase(body);
    bool negative = !s.empty() && s.front() == '-';
    if (lowered == "inf" || lowered == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    // `digits` counts both sides of the point, so "5." and ".5" pass while "." and an empty text
    // don't.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double out = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), out);
    // from_chars leaves `out` unchanged when the value is out of range, so the result is chosen
    // from the sign of the exponent: "1e400" becomes infinity and "1e-400" becomes 0. Reading one
    // past the "e" is within bounds, as an exponent without digits was turned away above.
    if (ec == std::errc::result_out_of_range) {
        // Overflowing literals are infinite, underflowing ones zero.
        bool big = body.find_first_of("eE") == std::string_view::npos || body[body.find_first_of("eE") + 1] != '-';
        out = big ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -out : out;
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases
// leave before the cast. The limits are ±2^63, which a double holds exactly; 2^63 itself is too
// large while -2^63 still fits. The cast drops the fraction, so -2.7 gives -2.
std::int64_t saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Takes an optional sign and at least one digit, with nothing else around them, and gives no value
// on a stray character or on overflow. Letters count from 10 in either case: "ff" in base 16 runs
// through -15 and -255 and returns 255.
std::optional<std::int64_t> read_integer(std::string_view s, unsigned base) {
    if (base < 2 || base > 36) return std::nullopt;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds every signed 64-bit value.
    std::int64_t acc = 0;
    for (char c : s) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 10
                    : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                           : 99;
        if (digit >= static_cast<int>(base)) return std::nullopt;
        if (__builtin_mul_overflow(acc, static_cast<std::int64_t>(base), &acc)) return std::nullopt;
        if (__builtin_sub_overflow(acc, static_cast<std::int64_t>(digit), &acc)) return std::nullopt;
    }
    if (negative) return acc;
    // The lowest value has no positive counterpart, so "9223372036854775808" without a minus sign
    // is refused, while the same digits with one were returned just above.
    if (acc == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -acc;
}

}  // namespace

// Numbers are truncated and saturated, strings are parsed, and other types are an error. A string
// that can't be parsed gives `default`, or 0 without one. The arguments' types are checked before
// the value is looked at, so a bad `default` fails even for a value that would convert.
Result<Value> to_int(const Value& value, const Args& args) {
    auto def = opt_i64(args, "int", "default");
    if (!def) return fail(std::move(def.error()));
    const Value* base_arg = args.get("base");
    std::uint64_t base = 10;
    if (base_arg != nullptr) {
        if (!base_arg->is_u64() || base_arg->as_u64() > 0xFFFFFFFFu)
            return fail(arg_type_error("int", "base", *base_arg, "u32"));
        base = base_arg->as_u64();
    }
    std::int64_t fallback = def->value_or(0);
    if (value.is_number()) return Value(static_cast<long long>(saturate(value.as_f64())));
    if (!value.is_string()) return fail(Error("Filter `int` received an unexpected type"));
    // Reached for strings alone; a numeric value has already returned without regard to `base`.
    if (base < 2 || base > 36)
        return fail(Error("Filter `int` received an incorrect value for arg `base`: got `" + std::to_string(base) +
                          "`, only bases 2 to 36 are allowed"));
    std::string_view s = base::text::trim(value.as_string());
    // The prefix has to go because its letter is no digit of the base: "0x1f" in base 16 is read
    // as "1f" and gives 31. Just the prefix belonging to the base is removed, so "0b1" in base 16
    // is read as three digits and gives 177.
    if (base == 2 || base == 8 || base == 16) {
        std::string_view prefix = base == 2 ? "0b" : base == 8 ? "0o" : "0x";
        while (s.starts_with(prefix)) s.remove_prefix(2);
    }
    if (auto n = read_integer(s, static_cast<unsigned>(base))) return Value(static_cast<long long>(*n));
    // Decimal texts fall through to here, as "." is no digit in any base: "12.9" gives 12. Without
    // a point the float reader isn't tried, so "1e3" in base 10 gives the default.
    if (s.find('.') != std::string_view::npos) {
        if (auto f = read_float(s)) return Value(static_cast<long long>(saturate(*f)));
    }
    return Value(static_cast<long long>(fallback));
}

// A string that read_float refuses yields `default`, or 0 without one, but a value that is neither
// number nor string is an error. White space around the number is ignored.
Result<Value> to_float(const Value& value, const Args& args) {
    auto def = opt_f64(args, "float", "default");
    if (!def) return fail(std::move(def.error()));
    double result = def->value_or(0.0);
    if (value.is_number()) {
        result = value.as_f64();
    } else if (value.is_string()) {
        if (auto f = read_float(base::text::trim(value.as_string()))) result = *f;
    } else {
        return fail(Error("Filter `float` received an unexpected type"));
    }
    return Value(result);  // infinite or NaN → null
}

}  // namespace vexa::builtins::filters

#include "text_transform.hpp"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text/utf8.hpp"
#include "emoji_table.hpp"

namespace vantle_markdown {
namespace {

bool is_ascii_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+';
}

// Unicode word characters and digits, "-" and "+".
bool is_name_char(char32_t cp) {
    if (cp < 0x80) return is_ascii_name_char(cp);
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return true;
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// End of the run of name characters starting at `pos`: ASCII ones are told by their byte.
std::size_t name_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            if (!is_ascii_name_char(c)) break;
            ++pos;
            continue;
        }
        auto d = base::text::decode_utf8(text, pos);
        if (!is_name_char(d.code_point)) break;
        pos += d.length;
    }
    return pos;
}

// "&", "(" and ":" begin every rewrite: the bytes a text is searched for; "=" is searched for
// along with them when a text is asked about it.
constexpr std::array<bool, 256> rewrite_starts = [] {
    std::array<bool, 256> starts{};
    starts['&'] = starts['('] = starts[':'] = true;
    return starts;
}();
constexpr std::array<bool, 256> rewrite_starts_or_equals = [] {
    std::array<bool, 256> starts = rewrite_starts;
    starts['='] = true;
    return starts;
}();

// The first byte at or after `from` that begins a rewrite (or is "=", with `equals`), or the
// text's size. Most texts hold none of those bytes: where the processor has SSE2 they are
// passed over sixteen bytes a step, the last step overlapping the one before; a text of four to
// fifteen bytes in two overlapping steps of eight or four.
template <bool equals>
std::size_t next_rewrite_start(std::string_view text, std::size_t from) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i paren = _mm_set1_epi8('(');
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i equal = _mm_set1_epi8('=');
    // One bit for each byte of `v` that is searched for (a zero byte never is).
    auto starts_in = [&](__m128i v) {
        __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, paren)), _mm_cmpeq_epi8(v, colon));
        if constexpr (equals) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, equal));
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    };
    auto load16 = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)); };
    auto load8 = [&](std::size_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at)); };
    auto load4 = [&](std::size_t at) {
        std::int32_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        return _mm_cvtsi32_si128(word);
    };
    // The first hit in [i, size), looked for at `i` and at `size - width`.
    auto two_steps = [&](auto load, std::size_t width) {
        if (const unsigned mask = starts_in(load(i)); mask != 0) return i + std::countr_zero(mask);
        const unsigned mask = starts_in(load(size - width));
        return mask != 0 ? size - width + std::countr_zero(mask) : size;
    };
    if (size >= 16) {
        for (; i + 16 <= size; i += 16) {
            if (const unsigned mask = starts_in(load16(i)); mask != 0) return i + std::countr_zero(mask);
        }
        if (i == size) return i;
        const std::size_t last = size - 16;
        const unsigned mask = starts_in(load16(last)) >> (i - last);
        return mask != 0 ? i + std::countr_zero(mask) : size;
    }
    if (i + 8 <= size) return two_steps(load8, 8);
    if (i + 4 <= size) return two_steps(load4, 4);
#endif
    const std::array<bool, 256>& starts = equals ? rewrite_starts_or_equals : rewrite_starts;
    // Four bytes looked up at a time, joined without branches.
    auto at = [&](std::size_t k) { return static_cast<unsigned>(starts[bytes[k]]); };
    for (; i + 4 <= size; i += 4) {
        if (at(i) | at(i + 1) | at(i + 2) | at(i + 3)) break;
    }
    while (i < size && !starts[bytes[i]]) ++i;
    return i;
}

// Whether the byte at `i`, one of those `next_rewrite_start` finds other than "=", may begin a
// rewrite, told by the bytes from it: "&quot;", "(" before "C", "T" or "R", and ":" before a
// name character (its first byte).
bool may_begin_rewrite(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    switch (text[i]) {
        case '&': return text.substr(i, 6) == "&quot;";
        case '(': return next == 'C' || next == 'T' || next == 'R';
        default: return next >= 0x80 || is_ascii_name_char(next);
    }
}

// The rewrites of a text from its first byte `i` that begins one, written over `out` (whose
// memory is kept); false when none applies. Out of line: a text without such a byte, most
// texts, is passed without the frame this needs.
[[gnu::noinline]] bool rewrite_from(std::string_view text, std::size_t i, std::string& out) {
    out.clear();
    bool changed = false;
    std::size_t copied = 0;
    // Replaces [at, at + width) by `with`.
    auto replace = [&](std::size_t at, std::size_t width, std::string_view with) {
        if (!changed) out.reserve(text.size() + 8);
        changed = true;
        out.append(text.substr(copied, at - copied));
        out.append(with);
        copied = at + width;
    };
    // One pass does what the rewrites in turn would: none of them writes or removes a colon, a
    // name character between colons or the start of another rewrite.
    while (true) {
        i = next_rewrite_start<false>(text, i);
        if (i >= text.size()) break;
        const char c = text[i];
        if (c == '&' && text.substr(i, 6) == "&quot;") {
            replace(i, 6, "\"");
            i += 6;
        } else if (c == '(' && text.substr(i, 3) == "(C)") {
            replace(i, 3, "\u00A9");
            i += 3;
        } else if (c == '(' && text.substr(i, 4) == "(TM)") {
            replace(i, 4, "\u2122");
            i += 4;
        } else if (c == '(' && text.substr(i, 3) == "(R)") {
            replace(i, 3, "\u00AE");
            i += 3;
        } else if (c == ':') {
            const std::size_t end = name_end(text, i + 1);
            if (end == i + 1 || end >= text.size() || text[end] != ':') {
                ++i;
                continue;
            }
            // The closing colon of a name, known or not, opens no other shortcode.
            if (auto emoji = emoji::lookup(text.substr(i + 1, end - i - 1))) replace(i, end + 1 - i, *emoji);
            i = end + 1;
        } else {
            ++i;
        }
    }
    if (!changed) return false;
    out.append(text.substr(copied));
    return true;
}

// `rewrite_run` from the first byte `i` that begins a rewrite or is "=". The bytes that begin
// none, as `rewrite_from` would pass them, are passed here without its call: most "(" and
// ":" in prose are such. Out of line: a text without such a byte, most texts, is passed
// without the frame this needs.
[[gnu::noinline]] RunRewrite rewrite_run_from(std::string_view text, std::size_t i, std::string& rewritten) {
    bool equals = false;
    while (true) {
        if (text[i] == '=') {
            equals = true;
        } else if (may_begin_rewrite(text, i)) {
            break;
        }
        i = equals ? next_rewrite_start<false>(text, i + 1) : next_rewrite_start<true>(text, i + 1);
        if (i == text.size()) return {false, equals};
    }
    return {rewrite_from(text, i, rewritten), true};
}

}  // namespace

std::optional<std::string> rewritten_text(std::string_view text) {
    const std::size_t i = next_rewrite_start<false>(text, 0);
    if (i == text.size()) return std::nullopt;
    std::string out;
    if (!rewrite_from(text, i, out)) return std::nullopt;
    return out;
}

RunRewrite rewrite_run(std::string_view text, std::string& rewritten) {
    const std::size_t i = next_rewrite_start<true>(text, 0);
    if (i == text.size()) return {false, false};
    return rewrite_run_from(text, i, rewritten);
}

std::string text_transform(std::string text) {
    std::optional<std::string> rewritten = rewritten_text(text);
    return rewritten ? std::move(*rewritten) : std::move(text);
}

}  // namespace vantle_markdown

#pragma once
// Finding the bytes the serialiser escapes, in text and in attribute values: sixteen bytes a step
// where the processor has SSE2. Kept in a header so that writers which escape short values by the
// thousand look at them inline.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base::html::escape_scan {

// Bytes that may need escaping in text (0xC2 starts a possible no-break space).
constexpr std::array<bool, 256> make_text_special() {
    std::array<bool, 256> t{};
    t['&'] = t[0xC2] = t['<'] = t['>'] = true;
    return t;
}
// Bytes that may need escaping in an attribute value.
constexpr std::array<bool, 256> make_attribute_special() {
    std::array<bool, 256> t{};
    t['&'] = t[0xC2] = t['"'] = true;
    return t;
}

// The bytes to look for in text, and in attribute values; `hits` marks them in sixteen bytes.
struct TextSpecials {
    static constexpr auto table = make_text_special();
#if defined(__SSE2__)
    static int hits(__m128i v) {
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
        return _mm_movemask_epi8(found);
    }
#endif
};
struct AttributeSpecials {
    static constexpr auto table = make_attribute_special();
#if defined(__SSE2__)
    static int hits(__m128i v) {
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))));
        return _mm_movemask_epi8(found);
    }
#endif
};

#if defined(__SSE2__)
// Bit k set where byte k of a text of fewer than sixteen bytes is of the set: the text is looked
// at in two words that overlap, or three bytes when it is shorter than four. Inlined into the
// scans, as for such a text a call costs as much as the look.
template <class Specials>
[[gnu::always_inline]] inline unsigned short_text_hits(const char* p, std::size_t n) {
    if (n >= 8) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
        const unsigned hits = static_cast<unsigned>(Specials::hits(v));
        return (hits & 0xFF) | ((hits >> 8) << (n - 8));
    }
    if (n >= 4) {
        std::int32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        const unsigned hits =
            static_cast<unsigned>(Specials::hits(_mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail))));
        return (hits & 0xF) | (((hits >> 4) & 0xF) << (n - 4));
    }
    if (n == 0) return 0;
    auto hit = [&](std::size_t k) {
        return static_cast<unsigned>(Specials::table[static_cast<unsigned char>(p[k])]) << k;
    };
    return hit(0) | hit(n / 2) | hit(n - 1);
}
#endif

// The first byte at or after `i` of the set, or s.size(). Where the processor has SSE2, sixteen
// bytes are looked at in one step, the last step overlapping bytes already passed, and a shorter
// text in one step: the texts are mostly without such bytes, and short. Inlined where it is
// used: for a short text the call costs as much as the scan.
template <class Specials>
[[gnu::always_inline]] inline std::size_t next_special(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const char* p = s.data();
    auto first = [&](unsigned mask) { return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : n; };
    if (n < 16) return first(short_text_hits<Specials>(p, n) >> i);
    while (i + 16 <= n) {
        if (const unsigned mask = Specials::hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))); mask != 0)
            return first(mask);
        i += 16;
    }
    if (i == n) return n;
    return first(static_cast<unsigned>(Specials::hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)))) >>
                 (16 - (n - i)));
#else
    while (i < n && !Specials::table[static_cast<unsigned char>(s[i])]) ++i;
    return i;
#endif
}

// The value from byte `i` on, which may need escaping, escaped from `at`; the end of what it
// wrote. Out of line: the most values need none.
char* put_escaped_attribute_from(char* at, std::string_view value, std::size_t i);

}  // namespace base::html::escape_scan

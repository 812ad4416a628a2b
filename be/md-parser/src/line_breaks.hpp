#pragma once
// The ends of a text's lines, found a window of 64 bytes at a time: one pass of compares marks
// every line feed (and carriage return, when asked) of the window in a bit mask, and each line
// end in it is then one bit scan. Lines of a few bytes cost a few instructions each.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace md_parser::detail {

class LineBreaks {
public:
    // With `cr`, a carriage return ends a line too.
    LineBreaks(std::string_view text, bool cr) : s_(text), cr_(cr) {
        if (!s_.empty()) load(0);
    }

    // The first line end at or after `pos`, or the text's size. Positions asked for may skip
    // ahead but never go back.
    std::size_t next(std::size_t pos) {
        if (pos - window_ < kWindow) {
            const std::uint64_t rest = bits_ >> (pos - window_);
            if (rest != 0) return pos + static_cast<std::size_t>(std::countr_zero(rest));
        }
        return next_in_later_windows(pos);
    }

private:
    // The same past the current window: the windows that follow are loaded until one holds a
    // line end, out of the way of the search in the current one.
    [[gnu::noinline]] std::size_t next_in_later_windows(std::size_t pos) {
        if (pos - window_ < kWindow) pos = window_ + kWindow;
        for (;;) {
            if (pos >= s_.size()) return s_.size();
            load(pos);
            if (bits_ != 0) return pos + static_cast<std::size_t>(std::countr_zero(bits_));
            pos += kWindow;
        }
    }

    static constexpr std::size_t kWindow = 64;

    void load(std::size_t pos) {
        window_ = pos;
        bits_ = pos + kWindow <= s_.size() ? full_window(s_.data() + pos) : tail_window(pos);
    }

    // Bit i set where byte i of the 64 at `p` ends a line.
    std::uint64_t full_window(const char* p) const { return cr_ ? window_bits<true>(p) : window_bits<false>(p); }

    template <bool cr>
    static std::uint64_t window_bits(const char* p) {
#if defined(__SSE2__)
        const auto ends = [p](int k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
            if constexpr (cr) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit)));
        };
        return ends(0) | ends(1) << 16 | ends(2) << 32 | ends(3) << 48;
#else
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            const bool end = p[i] == '\n' || (cr && p[i] == '\r');
            bits |= static_cast<std::uint64_t>(end) << i;
        }
        return bits;
#endif
    }

    // The same for the text's last bytes, fewer than a window.
    std::uint64_t tail_window(std::size_t pos) const {
        std::uint64_t bits = 0;
        for (std::size_t i = pos; i < s_.size(); ++i) bits |= static_cast<std::uint64_t>(ends_line(s_[i])) << (i - pos);
        return bits;
    }

    bool ends_line(char c) const { return c == '\n' || (cr_ && c == '\r'); }

    std::string_view s_;
    bool cr_;
    // The window [window_, window_ + 64) and its line ends; no window before the first load.
    std::size_t window_ = 0;
    std::uint64_t bits_ = 0;
};

}  // namespace md_parser::detail

/*
 * Trims Unicode white space and checks or repairs UTF-8, all on top of decode_at, which reads one
 * code point and reports how many bytes to skip when that fails. The trimming functions return
 * views into their argument and stop at the first invalid byte, so broken text is kept as it is.
 */
#include "text.hpp"

#include <cstdint>

namespace vnkn_serve::git::text {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` = length of the maximal invalid subpart.
size_t decode_at(std::string_view s, size_t i, char32_t& cp, size_t& bad) {
    auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c0 = b(i);
    // At least one byte is always reported as bad, so a caller that skips `bad` bytes moves
    // forward.
    bad = 1;
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 1;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 2;
        cp = c0 & 0x0F;
        // The narrowed range for the second byte rejects overlong forms (after E0 and F0),
        // surrogates (after ED) and values above U+10FFFF (after F4).
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 3;
        cp = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        std::uint8_t ck = b(i + k);
        if (ck < lo || ck > hi) return 0;
        // Only the first continuation byte has a special range. E2 82 AC builds up 0x2, 0x82 and
        // 0x20AC; E2 82 41 fails at 41 with `bad` at 2, so the 41 is read afresh.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (ck & 0x3F);
        bad = k + 1;
    }
    return need + 1;
}

// Start of the last code point of s (s not empty, valid or not).
size_t last_start(std::string_view s) {
    // Goes back over at most three continuation bytes, the most a code point can have. An empty
    // `s` would wrap the subtraction.
    size_t i = s.size() - 1;
    size_t limit = s.size() >= 4 ? s.size() - 4 : 0;
    while (i > limit && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string_view trim_end(std::string_view s) {
    while (!s.empty()) {
        size_t start = last_start(s);
        char32_t cp;
        size_t bad;
        size_t n = decode_at(s, start, cp, bad);
        // The decoded code point must reach the end. For a space followed by a stray 80, decoding
        // gives the space with n = 1, and removing one byte would take the 80 instead.
        if (n == 0 || start + n != s.size() || !is_white_space(cp)) break;
        s.remove_suffix(n);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        char32_t cp;
        size_t bad;
        size_t n = decode_at(s, 0, cp, bad);
        if (n == 0 || !is_white_space(cp)) break;
        s.remove_prefix(n);
    }
    return trim_end(s);
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        size_t bad;
        size_t n = decode_at(s, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// `s` must not point into `out`, which may reallocate while it grows.
void append_lossy_utf8(std::string& out, std::string_view s) {
    size_t run = 0;  // start of the pending valid run
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        size_t bad;
        size_t n = decode_at(s, i, cp, bad);
        if (n) {
            i += n;
            continue;
        }
        // Valid bytes are copied in runs. For "a", FF, "b" this appends "a", then U+FFFD, and
        // starts a new run at 2 that the last append writes.
        out.append(s.data() + run, i - run);
        out += "\xEF\xBF\xBD";
        i += bad;
        run = i;
    }
    out.append(s.data() + run, s.size() - run);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_lossy_utf8(out, bytes);
    return out;
}

}  // namespace vnkn_serve::git::text

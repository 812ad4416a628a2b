#pragma once
// A cursor over ASCII date text for the hand-written date readers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace base::time::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Scan {
    std::string_view s;
    std::size_t i = 0;

    bool done() const { return i == s.size(); }
    char peek() const { return i < s.size() ? s[i] : '\0'; }
    std::string_view rest() const { return s.substr(i); }

    bool lit(char c) {
        if (peek() != c || done()) return false;
        ++i;
        return true;
    }
    bool lit(std::string_view t) {
        if (rest().substr(0, t.size()) != t) return false;
        i += t.size();
        return true;
    }
    // A literal compared without regard to ASCII case.
    bool lit_nocase(std::string_view t) {
        if (s.size() - i < t.size()) return false;
        for (std::size_t k = 0; k < t.size(); ++k)
            if (lower(s[i + k]) != lower(t[k])) return false;
        i += t.size();
        return true;
    }
    // A run of min..max digits (greedy; fails when the run is shorter than min or longer than max).
    std::optional<std::int64_t> digits(std::size_t min, std::size_t max, std::size_t* count = nullptr) {
        std::size_t start = i, n = 0;
        std::int64_t v = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (n == max) {
                i = start;
                return std::nullopt;
            }
            v = v * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        if (n < min) {
            i = start;
            return std::nullopt;
        }
        if (count) *count = n;
        return v;
    }
    // Exactly n digits, whatever follows.
    std::optional<std::int64_t> fixed(std::size_t n) {
        if (s.size() - i < n) return std::nullopt;
        std::int64_t v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!is_digit(s[i + k])) return std::nullopt;
            v = v * 10 + (s[i + k] - '0');
        }
        i += n;
        return v;
    }
    // One or more blanks.
    bool spaces() {
        std::size_t start = i;
        while (i < s.size() && is_space(s[i])) ++i;
        return i > start;
    }
    void opt_spaces() { spaces(); }
    // A run of ASCII letters of min..max length.
    std::optional<std::string_view> letters(std::size_t min, std::size_t max) {
        std::size_t start = i;
        while (i < s.size() && is_alpha(s[i])) ++i;
        std::size_t n = i - start;
        if (n < min || n > max) {
            i = start;
            return std::nullopt;
        }
        return s.substr(start, n);
    }
    // "." and 1..9 digits (more are read and dropped) as nanoseconds.
    std::optional<std::uint32_t> fraction() {
        std::size_t start = i;
        if (!lit('.')) return std::nullopt;
        std::uint32_t v = 0;
        std::size_t n = 0;
        while (i < s.size() && is_digit(s[i])) {
            if (n < 9) v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
            ++n;
            ++i;
        }
        if (n == 0) {
            i = start;
            return std::nullopt;
        }
        for (std::size_t k = n; k < 9; ++k) v *= 10;
        return v;
    }
};

}  // namespace base::time::detail

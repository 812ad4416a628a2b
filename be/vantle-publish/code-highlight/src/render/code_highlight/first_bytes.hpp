#pragma once
// The bytes a match of an Oniguruma pattern (Ruby syntax, UTF-8) can start at, and bytes of which
// every match needs one at or after its start: a search can skip a line that holds none of them.
// The sets are supersets: constructs not understood give every byte.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantle_publish_core::render::code_highlight {

// A set of byte values.
class ByteSet {
public:
    ByteSet& set(unsigned byte) {
        words_[byte >> 6] |= std::uint64_t{1} << (byte & 63);
        return *this;
    }
    ByteSet& set() {
        words_.fill(~std::uint64_t{0});
        return *this;
    }
    bool test(unsigned byte) const { return (words_[byte >> 6] >> (byte & 63)) & 1; }
    bool any() const { return (words_[0] | words_[1] | words_[2] | words_[3]) != 0; }
    bool all() const { return (words_[0] & words_[1] & words_[2] & words_[3]) == ~std::uint64_t{0}; }
    bool intersects(const ByteSet& other) const {
        return ((words_[0] & other.words_[0]) | (words_[1] & other.words_[1]) | (words_[2] & other.words_[2]) |
                (words_[3] & other.words_[3])) != 0;
    }
    ByteSet& operator|=(const ByteSet& other) {
        for (std::size_t i = 0; i < 4; ++i) words_[i] |= other.words_[i];
        return *this;
    }
    ByteSet& operator&=(const ByteSet& other) {
        for (std::size_t i = 0; i < 4; ++i) words_[i] &= other.words_[i];
        return *this;
    }
    ByteSet operator~() const {
        ByteSet out;
        for (std::size_t i = 0; i < 4; ++i) out.words_[i] = ~words_[i];
        return out;
    }
    friend ByteSet operator|(ByteSet a, const ByteSet& b) { return a |= b; }
    friend ByteSet operator&(ByteSet a, const ByteSet& b) { return a &= b; }
    friend bool operator==(const ByteSet&, const ByteSet&) = default;

private:
    std::array<std::uint64_t, 4> words_{};
};

struct FirstBytes {
    // Bytes the character at the match's start can begin with (for an empty match too).
    ByteSet bytes;
    // False when the pattern is not understood; `bytes` is then every byte.
    bool known = false;
    // Every match, or the text its lookaheads check, holds one of these bytes; none when no such
    // set is known.
    std::optional<ByteSet> required;
    // The pattern uses \G or \K, so its matches depend on where a search starts.
    bool start_dependent = false;
};

FirstBytes first_bytes(std::string_view pattern);

}  // namespace vantle_publish_core::render::code_highlight

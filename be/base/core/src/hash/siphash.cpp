/*
 * Computes a 64-bit SipHash with one round per eight-byte word and three at the end. Input
 * collects in a tail until eight bytes are there, then is absorbed into four lanes; finishing
 * mixes in the leftover tail and the length. How the input is split between write calls does not
 * change the result.
 */
#include "base/hash/siphash.hpp"

#include <bit>

namespace base::hash {
namespace {

// Holds references, so a round changes the hasher's own lanes in absorb but only local copies in
// finish.
struct Lanes {
    std::uint64_t& v0;
    std::uint64_t& v1;
    std::uint64_t& v2;
    std::uint64_t& v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::absorb(std::uint64_t m) {
    v3_ ^= m;
    Lanes{v0_, v1_, v2_, v3_}.round();
    v0_ ^= m;
}

void SipHasher13::write(std::string_view bytes) {
    std::size_t i = 0;
    while (ntail_ != 0 && i < bytes.size()) write_u8(static_cast<std::uint8_t>(bytes[i++]));
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m = 0;
        // Little-endian, the order in which write_u8 fills the tail, so both routes build the same
        // word.
        for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<unsigned char>(bytes[i + k]);
        absorb(m);
        length_ += 8;
    }
    while (i < bytes.size()) write_u8(static_cast<std::uint8_t>(bytes[i++]));
}

void SipHasher13::write_u8(std::uint8_t v) {
    tail_ |= std::uint64_t{v} << (8 * ntail_);
    ++length_;
    if (++ntail_ == 8) {
        absorb(tail_);
        tail_ = 0;
        ntail_ = 0;
    }
}

void SipHasher13::write_u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) write_u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SipHasher13::write_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Works on copies of the lanes, so more can be written afterwards.
std::uint64_t SipHasher13::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    Lanes lanes{v0, v1, v2, v3};
    // The tail holds at most seven bytes, leaving the top byte for the length modulo 256: "abc"
    // gives 0x0300000000636261.
    const std::uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    lanes.round();
    v0 ^= b;
    v2 ^= 0xff;
    lanes.round();
    lanes.round();
    lanes.round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes) {
    SipHasher13 h;
    h.write(bytes);
    return h.finish();
}

std::uint64_t siphash13_str(std::string_view text) {
    SipHasher13 h;
    h.write(text);
    // The end marker is a byte that valid UTF-8 never contains, which makes this hash differ from
    // siphash13 over the same text.
    h.write_u8(0xFF);
    return h.finish();
}

}  // namespace base::hash

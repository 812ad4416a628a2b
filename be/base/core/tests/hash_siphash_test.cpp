/*
 * Pins SipHash-1-3 to fixed values, through both the one-shot functions and the streaming hasher.
 * The values must not depend on how the input is split into writes, and integers must hash as
 * their little-endian bytes. Reading a result leaves the hasher open for more input.
 */
#include "base/hash/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace base::hash;

TEST(HashSipHash, ZeroKeyValues) {
    EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
    EXPECT_EQ(siphash13_str("abc"), 17224545590736200989ULL);
    // The string form hashes the text followed by a 0xFF byte, hence the same value as the line
    // above and another than plain "abc" below.
    EXPECT_EQ(siphash13("abc\xFF"), 17224545590736200989ULL);
    EXPECT_EQ(siphash13("abc"), 0xc03bc3a0042630f2ULL);
    EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaULL);
    EXPECT_EQ(siphash13("abcdefghi"), 0xf89b34a3d11eb6e5ULL);
}

TEST(HashSipHash, KeyedReferenceVectors) {
    // Key 00 01 .. 0f, messages 00 01 .. (n-1).
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    struct Case {
        std::size_t n;
        std::uint64_t hash;
    };
    // The lengths lie around the eight-byte words the hash works in: none, part of a word, one
    // byte short of a word, exactly one, and several with a rest.
    const Case cases[] = {{0, 0xabac0158050fc4dcULL}, {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
                          {8, 0x369095118d299a8eULL}, {15, 0xd320d86d2a519956ULL}, {63, 0x9d199062b7bbb3a8ULL}};
    for (const auto& c : cases) {
        std::string msg;
        for (std::size_t i = 0; i < c.n; ++i) msg.push_back(static_cast<char>(i));
        SipHasher13 h(k0, k1);
        h.write(msg);
        EXPECT_EQ(h.finish(), c.hash) << c.n;

        // Any split of the input gives the same value.
        SipHasher13 pieces(k0, k1);
        // Pieces of three bytes do not line up with eight-byte words, so the hasher has to carry a
        // partial word from one write to the next.
        for (std::size_t i = 0; i < msg.size(); i += 3) pieces.write(std::string_view(msg).substr(i, 3));
        EXPECT_EQ(pieces.finish(), c.hash) << c.n;
    }
}

TEST(HashSipHash, IntegersAreLittleEndian) {
    SipHasher13 a, b;
    // The writes of 8, 4 and 1 bytes make up the 13 bytes of the string below, which holds no zero
    // byte that would cut it short.
    a.write_u64(0x0807060504030201ULL);
    a.write_u32(0x0c0b0a09U);
    a.write_u8(0x0d);
    b.write("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d");
    EXPECT_EQ(a.finish(), b.finish());
    const std::uint64_t first = a.finish();
    // Even a zero byte must change the value, as the length of the input is part of the hash.
    a.write_u8(0);
    EXPECT_NE(a.finish(), first);  // finish() does not end the stream
}

/*
 * Checks the SHA-256 and MD5 helpers against known digests, then the streaming Digest against the
 * one-shot functions. A Digest takes any number of updates and starts afresh once finished, so one
 * object can serve several messages in turn.
 */
#include "base/hash/digest.hpp"

#include <gtest/gtest.h>

using namespace base::hash;

TEST(HashDigest, StandardVectors) {
    struct Case {
        std::string in, sha256, md5;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "900150983cd24fb0d6963f7d28e17f72"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "8215ef0796a20bcaaae116d3876c664a"},
        {"message digest", "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650",
         "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256_hex(c.in), c.sha256) << c.in;
        EXPECT_EQ(md5_hex(c.in), c.md5) << c.in;
    }
}

TEST(HashDigest, StreamingEqualsOneShotAndRestarts) {
    const std::string data(100000, 'x');
    Digest d(Algorithm::Sha256);
    for (std::size_t i = 0; i < data.size(); i += 1000) d.update(std::string_view(data).substr(i, 1000));
    EXPECT_EQ(d.finish_hex(), sha256_hex(data));
    // Nothing of the 100,000 bytes hashed before may remain, or this would differ from the
    // one-shot digest of "abc".
    d.update("abc");
    EXPECT_EQ(d.finish_hex(), sha256_hex("abc"));
    // The raw digest is counted in bytes, half the length of its hex form: 32 for SHA-256 and 16
    // for MD5.
    EXPECT_EQ(d.finish().size(), 32u);
    EXPECT_EQ(Digest(Algorithm::Md5).finish().size(), 16u);

    // 0x00 and 0x0f need their leading zero kept, so each byte gives two digits.
    const std::uint8_t raw[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(to_hex(raw), "000fa0ff");
}

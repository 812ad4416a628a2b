/*
 * Checks both directions of the padded Base64 codec: known pairs are compared each way, a long
 * byte run goes there and back, and malformed text has to decode to nullopt.
 */
#include "base/text/base64.hpp"

#include <gtest/gtest.h>

#include <string>

using base::text::base64_decode;
using base::text::base64_encode;

TEST(TextBase64, KnownForms) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {"user:pa ss", "dXNlcjpwYSBzcw=="},
                          {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    }
}

TEST(TextBase64, EveryByteRoundTrips) {
    std::string bytes;
    // 7 shares no factor with 256, so 256 steps hit each byte value once. The 769 bytes leave one
    // over after groups of three, so the padded tail is covered too.
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes.push_back(static_cast<char>(i * 7));
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
}

TEST(TextBase64, RefusesWhatIsNotPaddedStandardBase64) {
    // "Zh==" has the right shape but is refused for its leftover bits: h is 33, binary 100001, and
    // only its top two bits carry data.
    for (const char* text : {"Zg", "Zg=", "Zm9v\n", "Zm-v", "Zm_v", "Z===", "Zh==", "Zm9=", "=Zm9", "Zg==Zg=="})
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

#include "base/urlencode/urlencode.hpp"

#include <gtest/gtest.h>

using namespace base::urlencode;

TEST(UrlEncode, Strict) {
    EXPECT_EQ(urlencode_strict("a b/\xC3\xBC"), "a%20b%2F%C3%BC");
    EXPECT_EQ(urlencode_strict("AZaz09"), "AZaz09");
    EXPECT_EQ(urlencode_strict("-._~"), "%2D%2E%5F%7E");
    EXPECT_EQ(urlencode_strict(""), "");
}

TEST(UrlEncode, Decode) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a%2Fb%zz", "a/b%zz"},
        {"%E4%B8", "\xEF\xBF\xBD"},
        {"a+b", "a+b"},
        {"%e4%b8%ad", "\xE4\xB8\xAD"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%41%", "A%"},
        {"a%20b%2F%C3%BC", "a b/\xC3\xBC"},
        {"%FF%41",
         "\xEF\xBF\xBD"
         "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(urldecode(c.in), c.out) << c.in;
}

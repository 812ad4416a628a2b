#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/url/encode.hpp"
#include "base/url/url.hpp"

namespace base::url {
namespace {

struct ParseCase {
    const char* input;
    const char* base;  // nullptr: absolute
    const char* href;  // nullptr: failure
};

class UrlParse : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, Href) {
    const ParseCase& c = GetParam();
    Result<Url> url = Url::parse(c.input);
    if (c.base != nullptr) {
        const auto base = Url::parse(c.base);
        ASSERT_TRUE(base.has_value()) << c.base;
        url = base->join(c.input);
    }
    if (c.href == nullptr) {
        EXPECT_FALSE(url.has_value()) << c.input << " gave " << url->href();
    } else {
        ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().message();
        EXPECT_EQ(url->href(), c.href) << c.input;
        // The serialisation parses back to itself.
        const auto again = Url::parse(url->href());
        ASSERT_TRUE(again.has_value()) << url->href();
        EXPECT_EQ(again->href(), url->href());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Absolute, UrlParse,
    testing::Values(
        ParseCase{"https://example.com/", nullptr, "https://example.com/"},
        ParseCase{"HTTP://EXAMPLE.COM", nullptr, "http://example.com/"},
        ParseCase{"  https://a.b/c \n", nullptr, "https://a.b/c"},
        ParseCase{"ht\ttp://a.b/c\nd", nullptr, "http://a.b/cd"},
        ParseCase{"https://user:pa ss@host:8080/p?q=1#f", nullptr, "https://user:pa%20ss@host:8080/p?q=1#f"},
        ParseCase{"https://user@host/", nullptr, "https://user@host/"},
        ParseCase{"https://:@host/", nullptr, "https://host/"}, ParseCase{"http://host:80/", nullptr, "http://host/"},
        ParseCase{"https://host:443/", nullptr, "https://host/"}, ParseCase{"http://host:/", nullptr, "http://host/"},
        ParseCase{"http://host:65536/", nullptr, nullptr}, ParseCase{"http://host:8a/", nullptr, nullptr},
        ParseCase{"http://a/b/../c/./d/%2e%2E/e", nullptr, "http://a/c/e"},
        ParseCase{"http://a/../../x", nullptr, "http://a/x"}, ParseCase{"http://a/b/..", nullptr, "http://a/"},
        ParseCase{"http://a/b c/ü?x y=ü#z ü", nullptr, "http://a/b%20c/%C3%BC?x%20y=%C3%BC#z%20%C3%BC"},
        ParseCase{"http://a/{}^`|", nullptr, "http://a/%7B%7D%5E%60|"},
        ParseCase{"http://a/?'\"<>", nullptr, "http://a/?%27%22%3C%3E"}, ParseCase{"foo://a/?'", nullptr, "foo://a/?'"},
        ParseCase{"http:\\\\a\\b\\c", nullptr, "http://a/b/c"}, ParseCase{"http:a/b", nullptr, "http://a/b"},
        ParseCase{"http:///a/b", nullptr, "http://a/b"}, ParseCase{"http://", nullptr, nullptr},
        ParseCase{"http://@/", nullptr, nullptr}, ParseCase{"http://a b/", nullptr, nullptr},
        ParseCase{"http://a%zz/", nullptr, nullptr}, ParseCase{"http://a<b/", nullptr, nullptr},
        ParseCase{"http://%41.com/", nullptr, "http://a.com/"},
        ParseCase{"http://ÉXAMPLE.com/", nullptr, "http://xn--xample-9ua.com/"},
        ParseCase{"http://münchen.de/", nullptr, "http://xn--mnchen-3ya.de/"},
        ParseCase{"http://xn--mnchen-3ya.de/", nullptr, "http://xn--mnchen-3ya.de/"},
        ParseCase{"http://xn--/", nullptr, nullptr}, ParseCase{"http://192.168.0.1/", nullptr, "http://192.168.0.1/"},
        ParseCase{"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://017700000001/", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://4294967295/", nullptr, "http://255.255.255.255/"},
        ParseCase{"http://4294967296/", nullptr, nullptr}, ParseCase{"http://1.2.3.4.5/", nullptr, nullptr},
        ParseCase{"http://1.2.3.256/", nullptr, nullptr}, ParseCase{"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
        ParseCase{"http://a.1b/", nullptr, "http://a.1b/"}, ParseCase{"http://a.09/", nullptr, nullptr},
        ParseCase{"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
        ParseCase{"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
        ParseCase{"http://[2001:DB8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
        ParseCase{"http://[1:0:0:2::3:0]/", nullptr, "http://[1::2:0:0:3:0]/"},
        ParseCase{"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
        ParseCase{"http://[1::2::3]/", nullptr, nullptr}, ParseCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
        ParseCase{"http://[::1/", nullptr, nullptr}, ParseCase{"http://[::1.2.3.]/", nullptr, nullptr},
        ParseCase{"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
        ParseCase{"vantle:notes/my note.md?x=1#Frag ment", nullptr, "vantle:notes/my note.md?x=1#Frag%20ment"},
        ParseCase{"vantle:/abs/a b.md", nullptr, "vantle:/abs/a%20b.md"},
        ParseCase{"vantle:../up", nullptr, "vantle:../up"}, ParseCase{"foo://host/a/../b", nullptr, "foo://host/b"},
        ParseCase{"foo://Ho%20st/", nullptr, "foo://Ho%20st/"}, ParseCase{"foo://ho st/", nullptr, nullptr},
        ParseCase{"foo://", nullptr, "foo://"}, ParseCase{"foo:/", nullptr, "foo:/"},
        ParseCase{"foo:/.//p", nullptr, "foo:/.//p"}, ParseCase{"foo:/..//p", nullptr, "foo:/.//p"},
        ParseCase{"file:///C:/a/../..", nullptr, "file:///C:/"},
        ParseCase{"file://localhost/etc/x", nullptr, "file:///etc/x"}, ParseCase{"file:c|/x", nullptr, "file:///c:/x"},
        ParseCase{"file://server/share", nullptr, "file://server/share"}, ParseCase{"file:", nullptr, "file:///"},
        ParseCase{"a/b", nullptr, nullptr}, ParseCase{"", nullptr, nullptr},
        ParseCase{"1http://a/", nullptr, nullptr}));

// The reference resolution examples of RFC 3986 section 5.4, which the URL standard
// reproduces for http URLs.
INSTANTIATE_TEST_SUITE_P(
    Relative, UrlParse,
    testing::Values(
        ParseCase{"g:h", "http://a/b/c/d;p?q", "g:h"}, ParseCase{"g", "http://a/b/c/d;p?q", "http://a/b/c/g"},
        ParseCase{"./g", "http://a/b/c/d;p?q", "http://a/b/c/g"},
        ParseCase{"g/", "http://a/b/c/d;p?q", "http://a/b/c/g/"}, ParseCase{"/g", "http://a/b/c/d;p?q", "http://a/g"},
        ParseCase{"//g", "http://a/b/c/d;p?q", "http://g/"},
        ParseCase{"?y", "http://a/b/c/d;p?q", "http://a/b/c/d;p?y"},
        ParseCase{"g?y", "http://a/b/c/d;p?q", "http://a/b/c/g?y"},
        ParseCase{"#s", "http://a/b/c/d;p?q", "http://a/b/c/d;p?q#s"},
        ParseCase{"g#s", "http://a/b/c/d;p?q", "http://a/b/c/g#s"},
        ParseCase{";x", "http://a/b/c/d;p?q", "http://a/b/c/;x"},
        ParseCase{"", "http://a/b/c/d;p?q", "http://a/b/c/d;p?q"},
        ParseCase{".", "http://a/b/c/d;p?q", "http://a/b/c/"}, ParseCase{"..", "http://a/b/c/d;p?q", "http://a/b/"},
        ParseCase{"../g", "http://a/b/c/d;p?q", "http://a/b/g"}, ParseCase{"../..", "http://a/b/c/d;p?q", "http://a/"},
        ParseCase{"../../../g", "http://a/b/c/d;p?q", "http://a/g"},
        ParseCase{"/./g", "http://a/b/c/d;p?q", "http://a/g"}, ParseCase{"g.", "http://a/b/c/d;p?q", "http://a/b/c/g."},
        ParseCase{"..g", "http://a/b/c/d;p?q", "http://a/b/c/..g"},
        ParseCase{"g;x=1/../y", "http://a/b/c/d;p?q", "http://a/b/c/y"},
        ParseCase{"http:g", "http://a/b/c/d;p?q", "http://a/b/c/g"},
        ParseCase{"https:g", "http://a/b/c/d;p?q", "https://g/"}, ParseCase{"\\\\x\\y", "http://a/b", "http://x/y"},
        ParseCase{"x", "mailto:a@b", nullptr}, ParseCase{"#f", "mailto:a@b", "mailto:a@b#f"},
        ParseCase{"?q", "foo://h/p", "foo://h/p?q"}, ParseCase{"../x", "foo://h/a/b", "foo://h/x"},
        ParseCase{"//other/p", "foo://h/a", "foo://other/p"}, ParseCase{"x", "file:///C:/a/b", "file:///C:/a/x"},
        ParseCase{"/x", "file:///C:/a/b", "file:///C:/x"}, ParseCase{"..", "file:///C:/", "file:///C:/"}));

TEST(Url, Components) {
    const auto url = Url::parse("https://u:p@Example.COM:8443/a%20b/c?x=1&y=a+b#top");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->username(), "u");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->host_kind(), HostKind::Domain);
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a%20b/c");
    EXPECT_EQ(url->path_segments().size(), 2u);
    EXPECT_EQ(url->query(), "x=1&y=a+b");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->query_pairs(), (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "a b"}}));
    EXPECT_FALSE(url->has_opaque_path());
}

TEST(Url, OpaquePathAndEmptyParts) {
    const auto url = Url::parse("vantle:a.md?...&__not_follow#");
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->has_opaque_path());
    EXPECT_EQ(url->host(), std::nullopt);
    EXPECT_EQ(url->path(), "a.md");
    EXPECT_EQ(url->fragment(), "");
    EXPECT_EQ(url->query_pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"...", ""}, {"__not_follow", ""}}));
    const auto plain = Url::parse("http://h/p");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->query(), std::nullopt);
    EXPECT_EQ(plain->fragment(), std::nullopt);
    EXPECT_EQ(plain->port(), std::nullopt);
    EXPECT_EQ(plain->port_or_default(), 80);
}

TEST(Url, FailureReasons) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://h:99999/", "invalid port number"},
        {"http://1.2.3.999/", "invalid IPv4 address"},
        {"http://[x]/", "invalid IPv6 address"},
        {"http://a^b/", "invalid domain character"},
        {"http://xn--/", "invalid international domain name"},
    };
    for (const auto& [input, message] : cases) {
        const auto url = Url::parse(input);
        ASSERT_FALSE(url.has_value()) << input;
        EXPECT_EQ(url.error().message(), message) << input;
    }
    const auto base = Url::parse("mailto:x");
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->join("y").error().message(), "relative URL with a cannot-be-a-base base");
}

TEST(Url, SetQueryAndFragment) {
    auto url = Url::parse("http://h/p?old#f");
    ASSERT_TRUE(url.has_value());
    url->set_query("a=b c'");
    url->set_fragment(std::nullopt);
    EXPECT_EQ(url->href(), "http://h/p?a=b%20c%27");
    url->set_query(std::nullopt);
    url->set_fragment("x y");
    EXPECT_EQ(url->href(), "http://h/p#x%20y");
}

TEST(Url, Loopback) {
    for (const char* yes : {"http://localhost:1/", "http://127.0.0.1/", "http://127.9.9.9/", "http://[::1]/"}) {
        EXPECT_TRUE(Url::parse(yes)->is_loopback()) << yes;
    }
    for (const char* no : {"http://128.0.0.1/", "http://localhost.example/", "http://[::2]/", "file:///x"}) {
        EXPECT_FALSE(Url::parse(no)->is_loopback()) << no;
    }
}

TEST(Url, SameOrigin) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8/a", "http://127.0.0.1:8/b?x#y", true},
        {"http://Example.com/", "http://example.com:80/", true},
        {"http://u:p@127.0.0.1:8/", "http://127.0.0.1:8/", true},
        {"http://127.0.0.1:10027@127.0.0.2:8/", "http://127.0.0.1:10027/", false},
        {"http://127.0.0.1:8/", "https://127.0.0.1:8/", false},
        {"http://127.0.0.1:8/", "http://127.0.0.1:9/", false},
        {"http://127.0.0.1/", "http://127.0.0.2/", false},
        {"file:///a", "file:///b", false},
        {"mailto:a", "mailto:a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_origin(*Url::parse(c.a), *Url::parse(c.b)), c.same) << c.a << " " << c.b;
        EXPECT_EQ(same_origin(*Url::parse(c.b), *Url::parse(c.a)), c.same) << c.b << " " << c.a;
    }
}

TEST(UrlEncode, PercentEncodeSets) {
    EXPECT_EQ(percent_encode("a b/\xC3\xBC-._~", non_alphanumeric_set), "a%20b%2F%C3%BC%2D%2E%5F%7E");
    EXPECT_EQ(percent_encode("a b\"#<>`{}?^/", path_set), "a%20b%22%23%3C%3E%60%7B%7D%3F%5E/");
    EXPECT_EQ(percent_encode("a b\"#<>'", query_set), "a%20b%22%23%3C%3E'");
    EXPECT_EQ(percent_encode("'", special_query_set), "%27");
    EXPECT_EQ(percent_encode(" \"<>`#", fragment_set), "%20%22%3C%3E%60#");
    EXPECT_EQ(percent_encode("@:/;=", userinfo_set), "%40%3A%2F%3B%3D");
    EXPECT_EQ(percent_encode("$%&+,", component_set), "%24%25%26%2B%2C");
    EXPECT_EQ(percent_encode(std::string_view("\x00\x1F\x7F", 3), c0_control_set), "%00%1F%7F");
}

TEST(UrlEncode, PercentDecode) {
    EXPECT_EQ(percent_decode("a%2Fb%zz%4"), "a/b%zz%4");
    EXPECT_EQ(percent_decode("%e4%B8%ad+x"), "\xE4\xB8\xAD+x");
    EXPECT_EQ(percent_decode("%E4%B8"), "\xE4\xB8");
    EXPECT_EQ(percent_decode_lossy("%E4%B8"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_lossy("%FFa"),
              "\xEF\xBF\xBD"
              "a");
}

TEST(UrlEncode, FormEncoding) {
    EXPECT_EQ(form_urlencode("a b&c=d+é*-._~!"), "a+b%26c%3Dd%2B%C3%A9*-._%7E%21");
    const std::vector<std::pair<std::string, std::string>> pairs{{"q", "x y"}, {"", "="}, {"n", ""}};
    EXPECT_EQ(form_urlencode_pairs(pairs), "q=x+y&=%3D&n=");
    EXPECT_EQ(form_urldecode("q=x+y&&=%3D&n&a=b=c&%FF=%zz"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"q", "x y"}, {"", "="}, {"n", ""}, {"a", "b=c"}, {"\xEF\xBF\xBD", "%zz"}}));
    EXPECT_TRUE(form_urldecode("").empty());
    EXPECT_EQ(form_urldecode(form_urlencode_pairs(pairs)), pairs);
}

}  // namespace
}  // namespace base::url

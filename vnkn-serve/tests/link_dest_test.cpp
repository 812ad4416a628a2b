// Listing and rewriting the link destinations of Markdown texts, in the library and over HTTP.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "md_links/link_dest.hpp"
#include "service_suite.hpp"

namespace {

using base::json::Value;
using vnkn_serve::md::qomx_links::LinkDestReplacement;
using vnkn_serve::md::qomx_links::list_md_link_dests;
using vnkn_serve::md::qomx_links::rewrite_link_dests;

// A plain copy of the listed fields with a defaulted equality, so that whole lists can be compared
// at once.
struct Found {
    std::string dest;
    bool is_image;
    std::uint64_t start;
    std::uint64_t end;
    friend bool operator==(const Found&, const Found&) = default;
};

std::vector<Found> found_in(const std::string& text) {
    std::vector<Found> out;
    for (const auto& d : list_md_link_dests(text)) out.push_back({d.dest, d.is_image, d.dest_start, d.dest_end});
    return out;
}

struct ListCase {
    std::string name;
    std::string text;
    std::vector<Found> found;
};

TEST(LinkDests, LocatesTheDestinationsThatStandInTheSource) {
    // Ranges are byte offsets with the end excluded: in [a](b) the b stands at 4, giving 4 to 5.
    // Angle brackets, padding and titles lie outside the range. An escaped destination is not
    // listed, since its parsed value b_c differs from the source text b\_c. A link precedes the
    // image inside it, though its destination stands later, at 14 against 6.
    const std::vector<ListCase> cases = {
        {"plain", "[a](b)", {{"b", false, 4, 5}}},
        {"titled", "[a]( b \"t\")", {{"b", false, 5, 6}}},
        {"angle brackets", "![i](<x y>)", {{"x y", true, 6, 9}}},
        {"autolink", "<xy:z>", {{"xy:z", false, 1, 5}}},
        {"line break before", "[a](\n  b)", {{"b", false, 7, 8}}},
        {"empty destination", "[a]()", {}},
        {"reference link", "[a][r]\n\n[r]: b\n", {}},
        {"code span", "`[a](b)`", {}},
        {"title holding ](", "[a](b \"](\")", {}},
        {"escaped destination", "[a](b\\_c)", {}},
        {"link before its image", "[![i](p.png)](q)", {{"q", false, 14, 15}, {"p.png", true, 6, 11}}},
        {"front matter is text", "---\nx: [a](b)\n---\n", {{"b", false, 11, 12}}},
    };
    for (const auto& c : cases) EXPECT_EQ(found_in(c.text), c.found) << c.name;
}

struct RewriteCase {
    std::string name;
    std::string text;
    std::vector<LinkDestReplacement> replacements;
    std::string rewritten;
};

TEST(LinkDests, RewritesLocatedDestinationsFromTheEnd) {
    // Replacements may change the length. In the first case the second b stands at 12, and turning
    // the first into dd would move it to 13, so ranges taken from the original text hold only if
    // later ones are edited first. A new value containing a space stays valid because the angle
    // brackets are kept. In the last case é takes two bytes, which puts the first b at 7, counted
    // in bytes and not in characters.
    const std::vector<RewriteCase> cases = {
        {"link and image", "[a](b) ![i](b \"t\")", {{"b", "dd"}}, "[a](dd) ![i](dd \"t\")"},
        {"angle brackets", "[a](<x y>)", {{"x y", "z/w v"}}, "[a](<z/w v>)"},
        {"empty from", "[a]()[c](b)", {{"", "x"}}, "[a]()[c](b)"},
        {"to equal to from", "[a](b)", {{"b", "b"}}, "[a](b)"},
        {"later from wins", "[a](b)", {{"b", "x"}, {"b", "y"}}, "[a](y)"},
        {"no replacements", "[a](b)", {}, "[a](b)"},
        {"reference link untouched", "[a][r]\n\n[r]: b\n", {{"b", "x"}}, "[a][r]\n\n[r]: b\n"},
        {"escaped destination untouched", "[a](b\\_c)", {{"b_c", "x"}}, "[a](b\\_c)"},
        {"image in a reference link, once", "[![i](b)][r]\n\n[r]: b\n", {{"b", "xyz"}}, "[![i](xyz)][r]\n\n[r]: b\n"},
        {"front matter", "---\nx: [a](b)\n---\n", {{"b", "c"}}, "---\nx: [a](c)\n---\n"},
        {"multi-byte text before", "\xC3\xA9 [a](b) [c](b)", {{"b", "\xF0\x9F\x98\x80"}},
         "\xC3\xA9 [a](\xF0\x9F\x98\x80) [c](\xF0\x9F\x98\x80)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_link_dests(c.text, c.replacements), c.rewritten) << c.name;
}

class LinkDestRoutes : public test_support::ServiceSuite {};

TEST_F(LinkDestRoutes, ListsDestinationsWithKindsAndRanges) {
    // The exact body fixes the key order and the kind words that stand for the image flag. The
    // second range starts at 13, just past the opening angle bracket at 12.
    const auto r = api().post("/md/list-link-dests", Value::object({{"content", "[a](b) ![i](<x y>)"}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"items":[{"dest":"b","kind":"link","destStart":4,"destEnd":5},)"
                      R"({"dest":"x y","kind":"image","destStart":13,"destEnd":16}]}})");
}

TEST_F(LinkDestRoutes, RewritesTheText) {
    // The pair with an empty from is accepted and has no effect, so it does not make the request
    // fail.
    const auto body = Value::object(
        {{"content", "[a](b) ![i](b)"},
         {"replacements", Value::array({Value::object({{"from", "b"}, {"to", "x"}}),
                                        Value::object({{"from", ""}, {"to", "y"}})})}});
    const auto r = api().post("/md/rewrite-link-dests", body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["data"]["content"], Value("[a](x) ![i](x)"));
}

TEST_F(LinkDestRoutes, RefusesAFormWithoutItsReplacements) {
    // A missing required field gives 422 on both routes; the second call sends its body as ready
    // text.
    EXPECT_EQ(api().post("/md/rewrite-link-dests", Value::object({{"content", "[a](b)"}})).status, 422u);
    EXPECT_EQ(api().post_text("/md/list-link-dests", "{}").status, 422u);
}

}  // namespace

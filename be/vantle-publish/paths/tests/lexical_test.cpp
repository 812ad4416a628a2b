/*
 * Checks plain_text_below_root against the functions that work on components. Each table row says
 * whether the text alone should give an answer, and where it does, the answer must equal that of
 * below_root.
 */
#include "vantle_publish/paths/lexical.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using vantle_publish::paths::below_root;
using vantle_publish::paths::plain_text_below_root;
using vantle_publish::paths::starts_with_components;

struct BelowRootCase {
    const char* path;
    const char* root;
    bool read_off_text;  // whether the text alone gives the rest
};

// In the first group an unusual spelling does no harm as long as the path repeats it:
// "/w//content" matches its own text, and the "." of "./a.md" is a component that below_root keeps
// too.
constexpr BelowRootCase kBelowRootCases[] = {
    {"/w/content/a.md", "/w/content", true},
    {"/w/content/notes/deep/a.md", "/w/content", true},
    {"content/a.md", "content", true},
    {"/w/content/./a.md", "/w/content", true},
    {"/w//content/a.md", "/w//content", true},
    // Taken apart: what the components give.
    {"/w/content//a.md", "/w/content", false},
    {"/w/content/notes/", "/w/content", false},
    {"/w/content/a.md", "/w/content/", false},
    {"/w/content", "/w/content", false},
    {"/w/content/", "/w/content", false},
    {"/w/contents/a.md", "/w/content", false},
    {"/w/other/a.md", "/w/content", false},
    {"/a.md", "/", false},
    {"a.md", "", false},
};

TEST(PlainTextBelowRoot, GivesWhatTheComponentsGiveWhereTheTextAlonePlainlyDoes) {
    for (const BelowRootCase& c : kBelowRootCases) {
        SCOPED_TRACE(std::string(c.path) + " below " + c.root);
        const auto rest = plain_text_below_root(c.path, c.root);
        EXPECT_EQ(rest.has_value(), c.read_off_text);
        // A declined pair has no text to compare; the check above has already confirmed that
        // declining was expected.
        if (!rest) continue;
        EXPECT_TRUE(starts_with_components(c.path, c.root));
        EXPECT_EQ(*rest, below_root(c.path, c.root).native());
    }
}

}  // namespace

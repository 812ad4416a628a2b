/*
 * Checks the plain text handling of workspace-relative paths: bringing them to one form, stripping
 * slashes, building the logical form and joining two parts. No files are involved.
 */
#include "quillo_utils/rel_path.hpp"

#include <gtest/gtest.h>

using namespace vnkn_serve::rel_path;

TEST(RelPath, Normalize) {
    struct Case {
        std::string in, out;
    };
    // Dot segments pass through as they are, so a normalized path can still contain "..". Refusing
    // or folding them is not done here.
    const Case cases[] = {
        {"  a\\b//c/ ", "a/b/c"},
        {"/", ""},
        {"", ""},
        {"\\", ""},
        {"  ", ""},
        {"./a/../b", "./a/../b"},
        {"notes/my note.md", "notes/my note.md"},
        {"/ a /", " a "},                  // trimmed before the slashes go
        {"\xC2\xA0/x/\xE3\x80\x80", "x"},  // Unicode white space
        {"///a////b///", "a/b"},
        {" /notes\\a.md/ ", "notes/a.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_rel_path(c.in), c.out) << c.in;
}

TEST(RelPath, WithoutLeadingSlashes) {
    EXPECT_EQ(without_leading_slashes("///a/b/"), "a/b/");
    EXPECT_EQ(without_leading_slashes("//"), "");
    EXPECT_EQ(without_leading_slashes(" /a"), " /a");  // white space is kept
    EXPECT_EQ(without_leading_slashes("\\a"), "\\a");
    // Runs inside the path stay, unlike in normalize_rel_path: //a//b// gives a//b, not a/b.
    EXPECT_EQ(without_outer_slashes("//a//b//"), "a//b");
    EXPECT_EQ(without_outer_slashes("///"), "");
    EXPECT_EQ(without_outer_slashes(" /a/ "), " /a/ ");
}

TEST(RelPath, LogicalAndJoin) {
    // The logical form starts with one slash, so the empty path becomes "/".
    EXPECT_EQ(to_logical_path(""), "/");
    EXPECT_EQ(to_logical_path("\\a\\b\\"), "/a/b");
    // An empty side adds no separator. Both sides are normalized as well, so a\b and c//d join to
    // a/b/c/d.
    EXPECT_EQ(join_rel("", "x"), "x");
    EXPECT_EQ(join_rel("a/", ""), "a");
    EXPECT_EQ(join_rel("a/", "/b"), "a/b");
    EXPECT_EQ(join_rel("", ""), "");
    EXPECT_EQ(join_rel("a\\b", "c//d"), "a/b/c/d");
}

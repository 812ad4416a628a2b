/*
 * Covers ignore patterns from the matchers up to the edit of .gitignore. Two tables fix what the
 * glob and path matchers accept; repository tests then preview tracked files that patterns hit,
 * append patterns and drop matches from the index. Patterns are cleaned and compared with the
 * lines already in the file, so repeating a call changes nothing.
 */
#include "vnkn_serve/git/ignore.hpp"
#include "git_fixture.hpp"
#include "vnkn_serve/git/status.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace ignore = vnkn_serve::git::ignore;

TEST(IgnoreGlob, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"a?c", "abc", true},       {"a?c", "a/c", false},     {"?", "\xC3\xA9", false},
        {"??", "\xC3\xA9", true},   {"*.md", "x.md", true},    {"*.md", "d/x.md", false},
        {"*", "abc", true},         {"*", "a/b", false},       {"a*", "a", true},
        {"**", "a/b/c", true},      {"**/x.md", "x.md", true}, {"**/x.md", "d/e/x.md", true},
        {"**/x.md", "dx.md", true}, {"a/**/b", "a/b", true},   {"a/**/b", "a/x/y/b", true},
        {"a*b", "a/b", false},      {"[ab]", "[ab]", true},    {"[ab]", "a", false},
        {"{a,b}", "a", false},      {"A", "a", false},         {"a\\b", "a\\b", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ignore::glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(IgnorePattern, Table) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {"build/", "build", true},     {"build/", "build/x", true},
        {"build/", "a/build/x", true}, {"build/", "a/build", true},
        {"build/", "buildx", false},   {"build/", "a/buildx/y", false},
        {"b*/", "build/x", false},     {"b*/", "b*/x", true},
        {"/docs", "docs/a.md", true},  {"/docs", "x/docs/a.md", false},
        {"docs", "x/docs/a.md", true}, {"/*.md", "a.md", true},
        {"/*.md", "d/a.md", false},    {"*.md", "d/e/a.md", true},
        {"a/b", "a/b/c", true},        {"a/*", "a/b", true},
        {"a/*", "a/b/c", false},       {"**/x.md", "dx.md", true},
        {"!a.md", "a.md", false},      {"#a.md", "#a.md", false},
        {" a.md ", "a.md", true},      {"/", "a", false},
        {"x.md", "d/x.md", true},      {"x", "ax", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ignore::pattern_matches_path(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(IgnorePatterns, NormalizeDropsBlanksCommentsAndDuplicates) {
    // Backslashes become slashes before duplicates are dropped, so the first entry and the later
    // a/b count as one; \#d turns into /#d and is kept.
    EXPECT_EQ(ignore::normalize_patterns({" a\\b ", "", "  ", "#c", "a/b", "!x", "\\#d"}),
              (std::vector<std::string>{"a/b", "!x", "/#d"}));
}

class IgnoreTest : public RepoTest {};

TEST_F(IgnoreTest, PreviewListsTrackedMatchesSorted) {
    put("build/a.o", "x");
    put("src/build/b.o", "x");
    put("src/main.md", "x");
    put("notes.md", "x");
    commit_all("c1");
    auto r = ignore::ignore_preview(dir(), {"build/", "*.md", "!notes.md"});
    ASSERT_TRUE(r);
    // notes.md is listed because the negated pattern does not take back what *.md matched.
    EXPECT_EQ(r->tracked, (std::vector<std::string>{"build/a.o", "notes.md", "src/build/b.o", "src/main.md"}));
    TempDir plain;
    EXPECT_TRUE(ignore::ignore_preview(plain.path(), {"*"})->tracked.empty());
}

TEST_F(IgnoreTest, ApplyAppendsOnceAndKeepsLineEnds) {
    put(".gitignore", "a\r\n  b  \r\n#c\r\nlast");
    ASSERT_TRUE(ignore::ignore_apply(dir(), {"b", "c", "new\\x", "!neg"}, false));
    // b is found once blanks are trimmed, so it is not added, yet its line keeps its spaces.
    // Adding patterns rewrites CRLF as LF and first ends "last" with a newline.
    EXPECT_EQ(get(".gitignore"), "a\n  b  \n#c\nlast\nc\nnew/x\n!neg\n");
    ASSERT_TRUE(ignore::ignore_apply(dir(), {"b", "c", "new\\x", "!neg"}, false));
    EXPECT_EQ(get(".gitignore"), "a\n  b  \n#c\nlast\nc\nnew/x\n!neg\n");
}

TEST_F(IgnoreTest, CrLfFileUntouchedWhenNothingNew) {
    put(".gitignore", "a\r\nb\r\n");
    ASSERT_TRUE(ignore::ignore_apply(dir(), {"a"}, false));
    EXPECT_EQ(get(".gitignore"), "a\r\nb\r\n");
    put(".gitignore", "a");
    ASSERT_TRUE(ignore::ignore_apply(dir(), {"a"}, false));
    // Nothing is new here either, but the missing final newline is added.
    EXPECT_EQ(get(".gitignore"), "a\n");
}

TEST_F(IgnoreTest, UntrackRemovesFromIndexOnly) {
    put("logs/x.log", "x");
    put("keep.md", "k");
    commit_all("c1");
    ASSERT_TRUE(ignore::ignore_apply(dir(), {"logs/"}, true));
    EXPECT_EQ(get("logs/x.log"), "x");
    // logs/x.log shows as a staged deletion and not also as untracked, because the new rule
    // ignores it.
    EXPECT_EQ(vnkn_serve::git::status::status(dir())->porcelain, "D logs/x.log\n?? .gitignore");
    EXPECT_EQ(git_out(dir(), "ls-files"), "keep.md\n");
}

TEST_F(IgnoreTest, OutsideRepositoryWritesFileAndSkipsUntrack) {
    TempDir plain;
    ASSERT_TRUE(ignore::ignore_apply(plain.path(), {"x"}, true));
    EXPECT_EQ(read(plain.path() / ".gitignore"), "x\n");
    ASSERT_TRUE(ignore::ignore_apply(plain.path(), {" ", "#y"}, true));
    EXPECT_EQ(read(plain.path() / ".gitignore"), "x\n");
}

}  // namespace

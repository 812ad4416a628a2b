/*
 * Checks patterns against plain strings, then walks over a real folder tree. The string tests use
 * match(), which compiles and matches in one call, or compile directly where an error is expected;
 * they cover path rules, switched-off syntax, messages, nesting depth, running time and agreement
 * with a small recursive matcher. For the GlobWalk tests, SetUp() writes the same files each time
 * and walk() drains a Walk into paths relative to the temporary folder. The expected lists
 * therefore pin the order of the results as well as their set.
 */
#include "base/glob/glob.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/temp_dir.hpp"

namespace {

using base::glob::DoubleStar;
using base::glob::Options;
using base::glob::Pattern;
using base::glob::Walk;
namespace fs = std::filesystem;

// A pattern that does not compile is reported as a test failure and then counts as no match, so a
// case that wants false cannot pass by way of a syntax error.
bool match(std::string_view pattern, std::string_view text, const Options& options = {}) {
    auto p = Pattern::compile(pattern, options);
    EXPECT_TRUE(p.has_value()) << pattern << ": " << (p ? "" : p.error().message());
    return p && p->matches(text);
}

TEST(GlobPattern, PathRules) {
    struct Case {
        const char* pattern;
        const char* text;
        bool want;
    } cases[] = {
        {"/docs/*", "/docs/a.html", true},
        {"/docs/*", "/docs/a/b.html", false},
        {"/docs/**", "/docs/a/b.html", true},
        {"/docs/**", "/docs/", true},
        {"/docs/**", "/docs", false},
        {"**", "any/thing/at/all", true},
        {"**/a.md", "a.md", true},
        {"**/a.md", "x/y/a.md", true},
        {"**/a.md", "/a.md", true},
        {"**/a.md", "xa.md", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"a**b", "axyb", true},
        {"a**b", "ax/yb", false},
        {"*.html", "index.html", true},
        {"*.html", "dir/index.html", false},
        {"?.md", "a.md", true},
        {"?.md", "é.md", true},
        {"?.md", "/.md", false},
        {"[abc].md", "b.md", true},
        {"[a-c].md", "d.md", false},
        {"[!a-c].md", "d.md", true},
        {"[^a-c].md", "a.md", false},
        {"[!x]", "/", false},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"{a,b}.md", "b.md", true},
        {"{a,b}.md", "c.md", false},
        {"x{,y}z", "xz", true},
        {"{a,{b,c}d}", "cd", true},
        {"{*.md,docs/**}", "docs/x/y", true},
        {"\\*.md", "*.md", true},
        {"\\*.md", "a.md", false},
        {"a,b", "a,b", true},
        {"/About.html", "/about.html", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
}

TEST(GlobPattern, SyntaxCanBeSwitchedOff) {
    Options plain;
    plain.classes = false;
    plain.braces = false;
    plain.escapes = false;
    plain.double_star = DoubleStar::Anywhere;
    plain.bytes = true;
    EXPECT_TRUE(match("[a]{b}\\", "[a]{b}\\", plain));
    EXPECT_TRUE(match("**/name", "name", plain));
    EXPECT_TRUE(match("**/name", "a/b/name", plain));
    EXPECT_TRUE(match("**/name", "xname", plain));
    EXPECT_TRUE(match("a/**", "a/b/c", plain));
    EXPECT_FALSE(match("***/a", "a", plain));  // "**", "*", then a "/" that must be there
    EXPECT_TRUE(match("***/a", "x/y/a", plain));
    // Anywhere changes the double star alone; a single one still stops at "/".
    EXPECT_FALSE(match("*.md", "a/b.md", plain));
    EXPECT_FALSE(match("?.md", "é.md", plain));
    EXPECT_TRUE(match("??.md", "é.md", plain));
    Options crossing;
    crossing.literal_separator = false;
    EXPECT_TRUE(match("*.md", "a/b.md", crossing));
}

// Messages are compared in full, with the pattern quoted in them, since Walk::open() cuts off that
// quoted prefix by its length.
TEST(GlobPattern, Errors) {
    struct Case {
        const char* pattern;
        const char* message;
    } cases[] = {
        {"[abc", "error parsing glob '[abc': unclosed character class; missing ']'"},
        {"{a,b", "error parsing glob '{a,b': unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
        {"a}", "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
        {"a\\", "error parsing glob 'a\\': dangling '\\'"},
        {"[z-a]", "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
        {"[é-a]", "error parsing glob '[é-a]': invalid range; 'é' > 'a'"},
    };
    for (const auto& c : cases) {
        auto p = Pattern::compile(c.pattern);
        // Must end the test on failure, as error() may not be called on a result that holds a
        // value.
        ASSERT_FALSE(p.has_value()) << c.pattern;
        EXPECT_EQ(p.error().message(), c.message);
    }
}

TEST(GlobPattern, GroupsNestDeepAsSixtyFourLevels) {
    // nested(2) gives "{{a}}", groups of one alternative each, so the text to match stays "a" at
    // whatever depth.
    const auto nested = [](std::size_t depth) { return std::string(depth, '{') + "a" + std::string(depth, '}'); };
    EXPECT_TRUE(match(nested(64), "a"));
    // Deeper nesting is refused instead of running the parser off its stack.
    for (std::size_t depth : {65, 200'000}) {
        auto p = Pattern::compile(nested(depth));
        ASSERT_FALSE(p.has_value()) << depth;
        // Only the end is compared, because the quoted pattern before it runs to 400,001
        // characters at the greater depth.
        EXPECT_TRUE(p.error().message().ends_with("': alternate groups nested more than 64 deep")) << depth;
    }
}

// The pattern wants a "b" that the text lacks, so a matcher that tries each way to share 5000
// letters among 40 stars would in practice not finish. There is no time limit here: a blow-up
// shows as a test that hangs.
TEST(GlobPattern, NoExponentialBacktracking) {
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "b";
    std::string text(5000, 'a');
    EXPECT_FALSE(match(pattern, text));
    // The same trap for the double star, which has its own way of matching under Anywhere.
    Options anywhere;
    anywhere.double_star = DoubleStar::Anywhere;
    std::string stars;
    for (int i = 0; i < 40; ++i) stars += "**/a";
    EXPECT_FALSE(match(stars + "b", std::string(3000, 'a'), anywhere));
}

TEST(GlobPattern, AgreesWithABacktrackingReference) {
    // A direct recursive reading of "*", "?" and literals serves as the reference.
    std::function<bool(std::string_view, std::string_view)> ref = [&](std::string_view p, std::string_view t) {
        if (p.empty()) return t.empty();
        if (p[0] == '*') {
            // Lets the star take k characters, from none upwards, until the rest matches. For "*b"
            // on "ab", k = 0 leaves "ab" against "b" and fails, k = 1 leaves "b" and succeeds. The
            // end is tested before t[k] is read, and "/" ends the star's reach.
            for (std::size_t k = 0;; ++k) {
                if (ref(p.substr(1), t.substr(k))) return true;
                if (k == t.size() || t[k] == '/') return false;
            }
        }
        if (t.empty()) return false;
        if (p[0] == '?') return t[0] != '/' && ref(p.substr(1), t.substr(1));
        return p[0] == t[0] && ref(p.substr(1), t.substr(1));
    };
    // A fixed seed gives the same cases on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // So few letters, in patterns of up to 6 characters and texts of up to 7, make matches and
    // near misses frequent.
    const std::string pat_alphabet = "ab/*?";
    const std::string text_alphabet = "ab/";
    for (int round = 0; round < 4000; ++round) {
        std::string p, t;
        for (std::size_t i = rng() % 7; i > 0; --i) p += pat_alphabet[rng() % pat_alphabet.size()];
        for (std::size_t i = rng() % 8; i > 0; --i) t += text_alphabet[rng() % text_alphabet.size()];
        // The reference would read "**" as two single stars, which cannot cross "/", so such
        // patterns are left out.
        if (p.find("**") != std::string::npos) continue;
        EXPECT_EQ(match(p, t), ref(p, t)) << p << " ~ " << t;
    }
}

class GlobWalk : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"a.i18n.md", "b/x.i18n.md", "b/y.txt", "c.i18n.md", ".hidden/h.i18n.md",
                              "b/deep/er/z.i18n.md", "[x]/k.md"}) {
            fs::create_directories((root_ / f).parent_path());
            // The temporary stream closes at the end of the statement, so the file is complete
            // before a test walks the tree.
            std::ofstream(root_ / f) << "x";
        }
    }
    // Returns the results in walk order. An error item fails the test but does not stop the loop,
    // so later paths are still gathered.
    std::vector<std::string> walk(const std::string& pattern) {
        auto w = Walk::open(pattern);
        EXPECT_TRUE(w.has_value()) << pattern;
        std::vector<std::string> out;
        if (!w) return out;
        while (auto item = w->next()) {
            EXPECT_TRUE(item->has_value());
            if (*item) out.push_back((*item)->lexically_relative(root_).string());
        }
        return out;
    }

    // Must be declared before root_, which is initialised from it.
    test_support::TempDir dir_{"glob-walk"};
    const fs::path root_ = dir_.path();
};

// Names sort by byte, so ".hidden" comes before "a.i18n.md"; hidden folders are not skipped.
// Within "b", "deep" precedes "x.i18n.md", and its contents come out before that file.
TEST_F(GlobWalk, DepthFirstInNameOrder) {
    std::vector<std::string> want = {".hidden/h.i18n.md", "a.i18n.md", "b/deep/er/z.i18n.md", "b/x.i18n.md",
                                     "c.i18n.md"};
    EXPECT_EQ(walk(root_.string() + "/**/*.i18n.md"), want);
}

TEST_F(GlobWalk, EverythingBelowAndFoldersOnly) {
    std::vector<std::string> all = {
        ".hidden",   ".hidden/h.i18n.md",   "[x]",         "[x]/k.md", "a.i18n.md", "b", "b/deep",
        "b/deep/er", "b/deep/er/z.i18n.md", "b/x.i18n.md", "b/y.txt",  "c.i18n.md"};
    EXPECT_EQ(walk(root_.string() + "/**/*"), all);
    std::vector<std::string> folders = {".hidden", "[x]", "b", "b/deep", "b/deep/er"};
    // The closing "/" keeps folders only, and the paths are returned without it.
    EXPECT_EQ(walk(root_.string() + "/**/*/"), folders);
    EXPECT_EQ(walk(root_.string() + "/b/*.txt"), std::vector<std::string>{"b/y.txt"});
    // A literal after "**" is compared with the listed names instead of being looked up, a
    // separate path through next().
    EXPECT_EQ(walk(root_.string() + "/**/er/z.i18n.md"), std::vector<std::string>{"b/deep/er/z.i18n.md"});
    EXPECT_EQ(walk(root_.string() + "/**/x.i18n.md"), std::vector<std::string>{"b/x.i18n.md"});
    // A missing literal folder ends the walk with no result and no error.
    EXPECT_TRUE(walk(root_.string() + "/missing/**/*").empty());
}

TEST_F(GlobWalk, ClassesInComponentsAndBadPatterns) {
    EXPECT_EQ(walk(root_.string() + "/[ab]*"), (std::vector<std::string>{"a.i18n.md", "b"}));
    // The fault lies in one component, and open() reports it before a folder is read.
    auto bad = Walk::open(root_.string() + "/[x/**/*");
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message().find("unclosed character class"), std::string::npos);
    auto stars = Walk::open("/a/b**/c");
    ASSERT_FALSE(stars.has_value());
    EXPECT_EQ(stars.error().message(),
              "error parsing glob '/a/b**/c': recursive wildcards must form a single path component");
}

TEST_F(GlobWalk, LiteralPatternsMatchOnlyTheirText) {
    for (const char* text : {"[x]", "a*b?c", "{a,b}", "x}y", "back\\slash", "plain"}) {
        auto p = Pattern::compile(base::glob::literal_pattern(text));
        ASSERT_TRUE(p.has_value()) << text;
        EXPECT_TRUE(p->matches(text)) << text;
        EXPECT_FALSE(p->matches(std::string(text) + "x")) << text;
    }
    EXPECT_FALSE(Pattern::compile(base::glob::literal_pattern("a*"))->matches("ab"));
    // A folder named like a class is walked as itself, not as the class "x".
    fs::create_directories(root_ / "x");
    // The decoy: were "[x]" read as a class, the walk would yield "x/k.md" instead.
    std::ofstream(root_ / "x" / "k.md") << "other";
    // Walk compiles its components with escapes and braces off, so literal_pattern() must quote in
    // a form that holds without backslash escapes.
    EXPECT_EQ(walk(base::glob::literal_pattern((root_ / "[x]").string()) + "/**/*"),
              std::vector<std::string>{"[x]/k.md"});
}

TEST_F(GlobWalk, LinkCyclesEnd) {
    fs::create_directory_symlink(root_ / "b", root_ / "b" / "deep" / "loop");
    fs::create_directory_symlink(root_ / "b" / "deep", root_ / "c-link");
    // Linked folders are walked, but never a folder that is already on the way down.
    auto found = walk(root_.string() + "/**/z.i18n.md");
    // "b/deep/loop" is "b" again, already on the way down, so it is not listed. "c-link/loop"
    // leads to "b" for the first time there, but its "deep" is the folder "c-link" stands for, and
    // the walk stops before a third "z.i18n.md".
    EXPECT_EQ(found, (std::vector<std::string>{"b/deep/er/z.i18n.md", "c-link/er/z.i18n.md"}));
}

TEST_F(GlobWalk, RelativePatternsGiveRelativePaths) {
    auto cwd = fs::current_path();
    fs::current_path(root_);
    auto w = Walk::open("b/*.md");
    ASSERT_TRUE(w.has_value());
    // The folder is read here and not in open(), so the working folder must still be root_ at this
    // call.
    auto first = w->next();
    fs::current_path(cwd);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(first->value(), fs::path("b/x.i18n.md"));
}

}  // namespace

/*
 * Passes markdown literals to load_pack and compares the result, put in key order by sorted, with
 * an expected map of headings to texts. One test runs a table of section-splitting cases with no
 * namespace; the other checks how a namespace is joined to the keys. A mismatch prints both maps,
 * and in the table also the name of the case.
 */
#include <gtest/gtest.h>

#include "i18n/lang.hpp"
#include "support/sorted.hpp"

namespace {

using i18n::lang::load_pack;
using i18n_test::sorted;
using i18n_test::Texts;

struct Case {
    const char* name;
    const char* markdown;
    Texts texts;
};

// Expected texts are raw markdown, not rendered output: in the first case the text of Hello runs
// from World to the line before "# Bye", with the lower heading and the asterisks kept and just
// the outer line breaks gone.
TEST(MarkdownPack, SectionsAreSourceSlicesBetweenLevelOneHeadings) {
    const Case cases[] = {
        {"text before the first heading is ignored; inner markup and lower headings are content",
         "intro\n# Hello\nWorld\n\nSecond *line*\n## Sub\nmore\n# Bye\nSee you\n",
         {{"Hello", "World\n\nSecond *line*\n## Sub\nmore"}, {"Bye", "See you"}}},
        {"a heading followed by a heading, or last, gives nothing", "# A\n# B\ntext\n# C\n", {{"B", "text"}}},
        {"inline markup and a closing sign stay in the key",
         "# Read *more*\nx\n# Title #\ny\n",
         {{"Read *more*", "x"}, {"Title #", "y"}}},
        {"an empty heading gives nothing", "#\ntext\n#   \nmore\n", {}},
        {"a later section replaces an earlier one", "# K\none\n# K\ntwo\n", {{"K", "two"}}},
        {"indented headings and trailing spaces are trimmed", "   #   Spaced  \n\n  body  \n\n", {{"Spaced", "body"}}},
        {"an underlined heading's key is its text",
         "Read *more*\n===\nbody\n\nTwo\nlines\n=\nx\n",
         {{"Read *more*", "body"}, {"Two\nlines", "x"}}},
        {"an underline of \"-\" is a lower heading, so content", "# K\nSub\n---\nx\n", {{"K", "Sub\n---\nx"}}},
        {"headings in block quotes and list items open sections",
         "> # A\n> x\n\n- # B\n  y\n- # C\n  z\n",
         {{"A", "> x"}, {"B", "y"}, {"C", "z"}}},
        {"a container holding the next heading is not content of the section before it",
         "# A\n> # B\n> text\n",
         {{"B", "> text"}}},
        {"code blocks keep their fences",
         "# Code\n```\n# not a heading\n```\n",
         {{"Code", "```\n# not a heading\n```"}}},
        {"no headings at all", "just text\n", {}},
        {"empty text", "", {}},
        {"non-ASCII keys and texts", "# Größe\nÜber ✓\n", {{"Größe", "Über ✓"}}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    for (const auto& c : cases) EXPECT_EQ(sorted(load_pack(c.markdown, std::nullopt)), c.texts) << c.name;
}

TEST(MarkdownPack, NamespacePrefixesEveryKey) {
    const char* markdown = "intro\n# Hello\nWorld\n# Bye\nSee you\n";
    // The key is namespace, colon, space, heading. An empty namespace differs from std::nullopt:
    // its colon stays, giving ": Hello".
    EXPECT_EQ(sorted(load_pack(markdown, "blog")), (Texts{{"blog: Hello", "World"}, {"blog: Bye", "See you"}}));
    // The joined key is trimmed again.
    EXPECT_EQ(sorted(load_pack(markdown, "")), (Texts{{": Hello", "World"}, {": Bye", "See you"}}));
}

}  // namespace

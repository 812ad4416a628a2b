/*
 * Checks the quoted form of strings: printable text stays as it is, while controls, unusual
 * spaces, format characters and invalid bytes become escapes. The path variant differs in how it
 * treats the apostrophe.
 */
#include "base/text/debug_quote.hpp"

#include <gtest/gtest.h>

using namespace base::text;

TEST(TextDebugQuote, EscapesLikeTheDebugForm) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\n", R"("a\"b\n")"},
        {"tab\tcr\rback\\slash", R"("tab\tcr\rback\\slash")"},
        {std::string("nul\0", 4), R"("nul\0")"},
        {"it's", R"("it's")"},
        {"\x1b[0m", R"("\u{1b}[0m")"},
        {"\x7f", R"("\u{7f}")"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
        {"\xC2\x85", R"("\u{85}")"},        // control
        {"\xC2\xA0", R"("\u{a0}")"},        // space separator other than the space
        {"\xE2\x80\xA8", R"("\u{2028}")"},  // line separator
        {"\xE2\x80\x8B", R"("\u{200b}")"},  // format character
        {"\xEF\xBB\xBF", R"("\u{feff}")"},
        {"e\xCC\x81", R"("e\u{301}")"},     // grapheme extender
        {"\xEE\x80\x80", R"("\u{e000}")"},  // private use
        {"\xF0\x90\x80\x80", "\"\xF0\x90\x80\x80\""},
        {"a\xFF"
         "b",
         R"("a\xFFb")"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
}

TEST(TextDebugQuote, PathFormAlsoEscapesTheApostrophe) {
    EXPECT_EQ(debug_quote_path("/tmp/it's/a\"b"), R"("/tmp/it\'s/a\"b")");
    EXPECT_EQ(debug_quote_path("/x/\xFE.md"), R"("/x/\xFE.md")");
}

/*
 * Compares the exact text that Perl classes such as \d, \w and \s are rewritten to. Most checks go
 * through a local wrapper that keeps only the rewritten text, while the last test reads the full
 * result with its word boundary flag.
 */
#include "unicode_classes.hpp"

#include <gtest/gtest.h>

namespace {

// Hides the library function of the same name in this namespace, which is why the last test needs
// a using-declaration to reach it.
std::string unicode_perl_classes(std::string_view pattern) { return base::regex::unicode_perl_classes(pattern).text; }

TEST(UnicodeRegex, PerlClassesBecomeUnicodeForms) {
    const std::string word = "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";
    const std::string space =
        "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
    EXPECT_EQ(unicode_perl_classes("^\\d\\D$"), "^\\p{Nd}\\P{Nd}$");
    EXPECT_EQ(unicode_perl_classes("\\w+"), "[" + word + "]+");
    EXPECT_EQ(unicode_perl_classes("\\W"), "[^" + word + "]");
    EXPECT_EQ(unicode_perl_classes("\\s\\S"), "[" + space + "][^" + space + "]");
    EXPECT_EQ(unicode_perl_classes("[\\w-]"), "[" + word + "-]");
    EXPECT_EQ(unicode_perl_classes("[^\\s\\d]"), "[^" + space + "\\p{Nd}]");
    // Negations inside brackets are spelled out as ranges.
    std::string non_word = unicode_perl_classes("[\\W]");
    // The gaps are the ASCII word characters: 30 to 39 digits, 41 to 5A capitals, 5F the
    // underscore, and small letters from 61. A range of one code point, 60, is written without a
    // dash.
    EXPECT_TRUE(non_word.starts_with("[\\x{0}-\\x{2F}\\x{3A}-\\x{40}\\x{5B}-\\x{5E}\\x{60}")) << non_word;
    EXPECT_EQ(non_word.find("\\x{E9}"), std::string::npos);
    std::string non_space = unicode_perl_classes("[\\S]");
    EXPECT_TRUE(non_space.starts_with("[\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}")) << non_space;
}

TEST(UnicodeRegex, OtherSyntaxIsLeftAsWritten) {
    // Each pattern must come back unchanged: an escaped backslash before w is no class, nor is \w
    // between \Q and \E, and a lone backslash at the end must survive.
    for (const char* pattern : {"a\\\\w", "\\Q\\w[\\E", "[]]", "[[:alpha:]]", "\\x{e9}\\pL\\p{Greek}", "a\\.b",
                                "(?i)ab|c{2,3}", "\\bx\\B", "[a-z]\\"}) {
        EXPECT_EQ(unicode_perl_classes(pattern), pattern);
    }
    // A ] right after the opening bracket is a member of the set and does not end it.
    EXPECT_EQ(unicode_perl_classes("[]\\d]\\d"), "[]\\p{Nd}]\\p{Nd}");
    EXPECT_EQ(unicode_perl_classes("[[:digit:]\\d]"), "[[:digit:]\\p{Nd}]");
}

TEST(UnicodeRegex, WordBoundariesAreFoundAndSpelledOnRequest) {
    using base::regex::unicode_perl_classes;
    EXPECT_TRUE(unicode_perl_classes("\\bx").word_boundary);
    EXPECT_TRUE(unicode_perl_classes("x\\B").word_boundary);
    // None of these is a boundary: an escaped backslash then b, \b inside brackets, quoted text,
    // and a plain letter.
    for (const char* pattern : {"\\\\b", "[\\b]", "\\Q\\b\\E", "b"}) {
        EXPECT_FALSE(unicode_perl_classes(pattern).word_boundary) << pattern;
    }
    const std::string spelled = unicode_perl_classes("\\bx", true).text;
    EXPECT_TRUE(spelled.starts_with("(?:(?<=[\\p{L}")) << spelled;
    EXPECT_TRUE(spelled.ends_with("))x")) << spelled;
}

}  // namespace

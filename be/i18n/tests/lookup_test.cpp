/*
 * These tests build bundles in memory through merge_lang_message(), without any files, and check
 * the lookups on them. They cover the exact lookup, the fallback order, the translation that ends
 * in the key, and the merge itself.
 */
#include <gtest/gtest.h>

#include "i18n/text.hpp"
#include "support/sorted.hpp"

namespace {

using i18n::lang::LangBundle;
using i18n::lang::merge_lang_message;
using i18n_test::Texts;

// Each pair is merged in the order given, so a language listed twice would have its texts
// combined.
LangBundle bundle_of(std::initializer_list<std::pair<const char*, Texts>> languages) {
    LangBundle bundle;
    for (const auto& [language, texts] : languages)
        merge_lang_message(bundle, language, i18n::lang::LangMessage(texts.begin(), texts.end()));
    return bundle;
}

TEST(Lookup, TextLooksInExactlyThatLanguage) {
    const LangBundle bundle = bundle_of({{"en", {{"k", "E"}}}, {"_default", {{"k", "D"}, {"only", "O"}}}});
    EXPECT_EQ(bundle.text("k", "en"), "E");
    EXPECT_EQ(bundle.text("only", "en"), std::nullopt);
    // Codes are compared byte for byte, so "EN" does not find "en".
    EXPECT_EQ(bundle.text("k", "EN"), std::nullopt);
    EXPECT_EQ(bundle.text("k", "fr"), std::nullopt);
}

TEST(Lookup, FallbackOrderIsLanguageThenFallbackThenDefault) {
    const struct {
        LangBundle bundle;
        std::optional<std::string_view> found;
    } cases[] = {
        {bundle_of({{"fr", {{"nav.home", "F"}}}, {"en", {{"nav.home", "E"}}}, {"_default", {{"nav.home", "D"}}}}), "F"},
        {bundle_of({{"en", {{"nav.home", "E"}}}, {"_default", {{"nav.home", "D"}}}}), "E"},
        {bundle_of({{"fr", {{"other", "F"}}}, {"_default", {{"nav.home", "D"}}}}), "D"},
        {bundle_of({{"de", {{"nav.home", "G"}}}}), std::nullopt},
        {LangBundle{}, std::nullopt},
    };
    // From case to case the better match is taken away: "fr" wins with "F", then "en" with "E",
    // then "_default" with "D". A text in "de" is not found, as that language is not among the
    // three tried.
    for (const auto& c : cases) EXPECT_EQ(c.bundle.text_with_fallback("nav.home", "fr", "en"), c.found);
}

TEST(Lookup, TranslationTakesDefaultForTheEmptyLanguageAndFallsBackToTheKey) {
    // "default" and "_default" are two separate languages here; only the first one stands in for
    // an empty language.
    const LangBundle bundle =
        bundle_of({{"default", {{"k", "plain"}}}, {"en", {{"k", "E"}}}, {"_default", {{"d", "D"}}}});
    const struct {
        const char* key;
        const char* language;
        const char* text;
    } cases[] = {
        {"k", "", "plain"}, {"k", "default", "plain"},
        {"k", "en", "E"},   {"d", "en", "d"},  // no "_default" text is consulted
        {"k", "fr", "k"},   {"missing", "", "missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::text(bundle, c.key, c.language), c.text) << c.key << " " << c.language;
    EXPECT_EQ(i18n::text(LangBundle{}, "k", ""), "k");
}

TEST(Lookup, MergeAddsLanguagesAndLaterTextsWin) {
    LangBundle bundle = bundle_of({{"en", {{"a", "1"}, {"b", "2"}}}});
    // "b" is in both maps and takes the new text "3", "a" is untouched and "c" is added.
    merge_lang_message(bundle, "en", i18n::lang::LangMessage{{"b", "3"}, {"c", "4"}});
    // "fr" is not in the bundle yet, so its whole map is moved in.
    merge_lang_message(bundle, "fr", i18n::lang::LangMessage{{"a", "F"}});
    EXPECT_EQ(i18n_test::sorted(bundle.messages),
              (i18n_test::Languages{{"en", {{"a", "1"}, {"b", "3"}, {"c", "4"}}}, {"fr", {{"a", "F"}}}}));
}

}  // namespace

/*
 * Parses YAML literals with load_pack_yaml and checks the outcome: a map from language to flat
 * dotted keys and texts, or an error. The tables cover accepted and refused packs; two further
 * tests look at the cause behind a parse error and at an entry that is logged and left out while
 * the rest of the pack loads. Results are put in key order by sorted before they are compared.
 */
#include <gtest/gtest.h>

#include "yaml_i18n.hpp"
#include "support/log_recorder.hpp"
#include "support/sorted.hpp"

namespace {

using i18n::yaml_i18n::load_pack_yaml;
using i18n_test::Languages;
using i18n_test::sorted;

// The expected map is keyed by language first, then by key path; plain strings belong to the
// language _default.
struct YamlPackCase {
    const char* name;
    const char* yaml;
    const char* namespace_;
    Languages languages;
};

// A mapping that has _default is a translation object: its other keys name languages, and the path
// ends at its own key. Without _default the keys extend the path, so title with en and zh becomes
// title.en and title.zh under _default. Keys are stored in text form, so true and True meet in one
// entry and the later text, y, wins.
TEST(YamlPack, PathsOfKeysToTextsPerLanguage) {
    const char* nav =
        "nav:\n  home:\n    _default: Home\n    fr: Accueil\n    _memo: shown in the header\n"
        "  about: About\n";
    const YamlPackCase cases[] = {
        {"translation objects and plain strings",
         nav,
         "",
         {{"_default", {{"nav.home", "Home"}, {"nav.about", "About"}}}, {"fr", {{"nav.home", "Accueil"}}}}},
        {"a namespace prefixes every key",
         nav,
         "site",
         {{"_default", {{"site.nav.home", "Home"}, {"site.nav.about", "About"}}},
          {"fr", {{"site.nav.home", "Accueil"}}}}},
        {"languages without _default are a namespace",
         "title:\n  en: Hello\n  zh: Hi\n",
         "",
         {{"_default", {{"title.en", "Hello"}, {"title.zh", "Hi"}}}}},
        {"number and boolean keys in their text form",
         "1: one\ntrue: yes\n2.50: x\nTrue: y\n",
         "",
         {{"_default", {{"1", "one"}, {"true", "y"}, {"2.50", "x"}}}}},
        {"nulls and empty mappings store nothing", "a: ~\nb: {}\nc:\n", "", {}},
        {"keys with other underscores are skipped, whatever their value",
         "k:\n  _default: D\n  _note: [1, 2]\n",
         "",
         {{"_default", {{"k", "D"}}}}},
        {"non-string keys of a translation object are skipped",
         "k:\n  _default: D\n  1: one\n  en: E\n",
         "",
         {{"_default", {{"k", "D"}}}, {"en", {{"k", "E"}}}}},
        {"tags on keys are looked through",
         "k:\n  !x _default: D\n  !!str de: G\n",
         "",
         {{"_default", {{"k", "D"}}}, {"de", {{"k", "G"}}}}},
        {"quoted scalars and block scalars are strings",
         "a: \"1\"\nb: |\n  line\n",
         "",
         {{"_default", {{"a", "1"}, {"b", "line\n"}}}}},
        {"language codes are kept byte for byte",
         "k:\n  _default: D\n  zh-CN: A\n  zh_CN: B\n",
         "",
         {{"_default", {{"k", "D"}}}, {"zh-CN", {{"k", "A"}}}, {"zh_CN", {{"k", "B"}}}}},
        {"aliases copy their anchored value",
         "a: &t Text\nb: *t\n",
         "",
         {{"_default", {{"a", "Text"}, {"b", "Text"}}}}},
    };
    for (const auto& c : cases) {
        auto languages = load_pack_yaml(c.yaml, c.namespace_);
        // ASSERT ends the test here, because a result that holds an error must not be dereferenced
        // below.
        ASSERT_TRUE(languages) << c.name << ": " << languages.error().display_chain();
        EXPECT_EQ(sorted(*languages), c.languages) << c.name;
    }
}

// The path in a message differs by kind: with namespace ns, an unsupported value is reported at
// a.b without the namespace, but a wrong translation value at ns.title with it. The same key
// written twice is a parse failure, unlike the true and True pair above, which differ as written.
TEST(YamlPack, RefusedPacksSayWhy) {
    const struct {
        const char* yaml;
        const char* namespace_;
        const char* message;
    } cases[] = {
        {"", "", "i18n yaml root must be a mapping"},
        {"- a\n- b\n", "", "i18n yaml root must be a mapping"},
        {"plain text\n", "", "i18n yaml root must be a mapping"},
        {"!tagged {a: b}\n", "", "i18n yaml root must be a mapping"},
        {"[a, b]: x\n", "", "i18n yaml key must be string/number/bool"},
        {"a:\n  ~: x\n", "", "i18n yaml key must be string/number/bool"},
        {"a:\n  b: 5\n", "ns", "unsupported i18n yaml value at `a.b` (expected string or mapping)"},
        {"a: true\n", "", "unsupported i18n yaml value at `a` (expected string or mapping)"},
        {"a: [x]\n", "", "unsupported i18n yaml value at `a` (expected string or mapping)"},
        {"a: !custom text\n", "", "unsupported i18n yaml value at `a` (expected string or mapping)"},
        {"title:\n  _default: 5\n", "ns", "translation value for `_default` at `ns.title` must be a string"},
        {"title:\n  _default: T\n  en: 5\n", "", "translation value for `en` at `title` must be a string"},
        {"title:\n  _default: T\n  en: [a]\n", "", "translation value for `en` at `title` must be a string"},
        {"a: x\na: y\n", "", "parse i18n yaml failed"},
        {"a: [unclosed\n", "", "parse i18n yaml failed"},
    };
    for (const auto& c : cases) {
        auto languages = load_pack_yaml(c.yaml, c.namespace_);
        ASSERT_FALSE(languages) << c.yaml;
        EXPECT_EQ(languages.error().message(), c.message) << c.yaml;
    }
}

TEST(YamlPack, ReaderComplaintIsTheCause) {
    auto languages = load_pack_yaml("a: x\na: y\n", "");
    ASSERT_FALSE(languages);
    // display_chain() appends the cause after a colon; the position is that of the second a, not
    // the first.
    EXPECT_EQ(languages.error().display_chain(), "parse i18n yaml failed: duplicate field `a` at line 2 column 1");
}

TEST(YamlPack, NestedMappingInTranslationObjectIsLoggedAndSkipped) {
    i18n_test::LogRecorder log;
    // en holds a mapping, which is skipped, whereas a number or list in its place would refuse the
    // pack. fr follows it to show that reading goes on.
    auto languages = load_pack_yaml("title:\n  _default: T\n  en:\n    x: y\n  fr: F\n", "ns");
    ASSERT_TRUE(languages) << languages.error().display_chain();
    EXPECT_EQ(sorted(*languages), (Languages{{"_default", {{"ns.title", "T"}}}, {"fr", {{"ns.title", "F"}}}}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR i18n::yaml_i18n: i18n yaml: nested mapping in translation "
                                                     "object, item ignored flat_key=ns.title nested_key=en"}));
}

}  // namespace

/*
 * Tests how translation objects and `@i18n:` references in configuration values turn into text for
 * one language. The first tests call the free functions on small JSON values and compare both the
 * dumped result and the log events; the later ones go through `PublishEngine`, which chooses the
 * language of a request and caches the materialised configuration. The helpers build the shared
 * language bundle and the project and theme configurations from JSON text.
 */
#include "vantle_publish_core/config_i18n.hpp"

#include <gtest/gtest.h>

#include "base/json/reader.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

using namespace vantle_publish_core;
using namespace vantle_publish_core::config_i18n;
namespace json = base::json;
using base::log::Level;

namespace {

// The keys are spread so that a result shows which table it came from: `nav.about` is only in
// en_US, `site.title` only in `_default`, and `nav.home` in zh_CN and `_default` but not in en_US.
std::shared_ptr<const i18n::lang::LangBundle> bundle() {
    auto b = std::make_shared<i18n::lang::LangBundle>();
    i18n::lang::merge_lang_message(*b, "_default", {{"site.title", "Site"}, {"nav.home", "Home"}});
    i18n::lang::merge_lang_message(*b, "zh_CN", {{"nav.home", "首页"}});
    i18n::lang::merge_lang_message(*b, "en_US", {{"nav.about", "About"}});
    return b;
}

// `config_json` must be the text of a JSON object, since the parse result is used unchecked; the
// same holds for `theme`.
std::shared_ptr<const config::ProjectConfig> project(const char* config_json) {
    auto p = std::make_shared<config::ProjectConfig>();
    p->config = json::parse(config_json)->as_object();
    return p;
}

std::shared_ptr<const config::ThemeConfig> theme(const char* config_json) {
    auto t = std::make_shared<config::ThemeConfig>();
    t->config = json::parse(config_json)->as_object();
    return t;
}

// The root path is "key", so logged paths start there, as in `key.title` or `key[1]`. A null `b`
// means that no bundle is loaded.
std::string materialized(const char* value_json, const i18n::lang::LangBundle* b, const char* lang = "en_US",
                         const char* default_lang = "zh_CN") {
    json::Value v = *json::parse(value_json);
    materialize_config_value_inner(v, b, lang, default_lang, "key");
    return v.dump();
}

}  // namespace

TEST(ConfigI18n, DefaultLanguage) {
    struct Case {
        std::shared_ptr<const config::ProjectConfig> project;
        std::shared_ptr<const config::ThemeConfig> theme;
        std::string lang;
    };
    // A project string wins over the theme's even when it is empty. A value that is not a string,
    // such as 5, is passed over, and en_US is the answer when neither side gives one.
    const Case cases[] = {
        {project(R"({"default_lang":"zh_CN"})"), theme(R"({"default_lang":"ja_JP"})"), "zh_CN"},
        {project(R"({"default_lang":5})"), theme(R"({"default_lang":"ja_JP"})"), "ja_JP"},
        {project(R"({"default_lang":""})"), theme(R"({"default_lang":"ja_JP"})"), ""},
        {nullptr, theme(R"({"default_lang":"ja_JP"})"), "ja_JP"},
        {project("{}"), nullptr, "en_US"},
        {nullptr, nullptr, "en_US"},
    };
    for (const auto& c : cases) EXPECT_EQ(raw_default_lang({c.project, c.theme}), c.lang);
}

TEST(ConfigI18n, TranslationObjectsAndReferences) {
    const auto b = bundle();
    struct Case {
        const char* value;
        std::string result;
        std::string log;  // "LEVEL message fields" of the one expected event, or empty
    };
    // The language is en_US and the default zh_CN, so an object yields its en_US text, then zh_CN,
    // then `_default`. When the values are not strings the pick fails and `_default` is forced to
    // text: 7 becomes "7" and null becomes "". A reference picked out of an object stays
    // unresolved. References follow the same order: `nav.home` is missing in en_US and gives the
    // zh_CN text, not "Home". Spaces around the reference and its key are ignored, but the prefix
    // must match exactly, case and colon included.
    const Case cases[] = {
        {R"({"_default":"D","zh_CN":"Z","en_US":"E"})", R"("E")", ""},
        {R"({"_default":"D","zh_CN":"Z"})", R"("Z")", ""},
        {R"({"_default":"D"})", R"("D")", ""},
        {R"({"_default":7,"en_US":8})", R"("7")",
         "WARN translation object pick failed, forcing _default collapse path=key lang=en_US"},
        {R"({"_default":null})", R"("")",
         "WARN translation object pick failed, forcing _default collapse path=key lang=en_US"},
        {R"({"_default":"D","_memo":{"note":1},"en_US":"@i18n:nav.home"})", R"("@i18n:nav.home")", ""},
        {R"({"title":{"_default":"D","en_US":{"x":1}}})", R"({"title":"D"})",
         "ERROR config: nested mapping in translation object, item ignored path=key.title nested_key=en_US"},
        {R"(["a",{"_default":7}])", R"(["a","7"])",
         "WARN translation object pick failed, forcing _default collapse path=key[1] lang=en_US"},
        {R"("  @i18n:site.title  ")", R"("Site")", ""},
        {R"("@i18n: nav.home ")", R"("首页")", ""},
        {R"("@i18n:nav.about")", R"("About")", ""},
        {R"("@i18n:")", R"("@i18n:")", "WARN empty i18n ref key in `@i18n:` "},
        {R"("@i18n:missing")", R"("@i18n:missing")",
         "WARN i18n key not found, keeping ref string key=missing lang=en_US"},
        {R"("@i18n")", R"("@i18n")", ""},
        {R"("@I18N:x")", R"("@I18N:x")", ""},
        {R"({"a":[1,true,null,2.5]})", R"({"a":[1,true,null,2.5]})", ""},
    };
    for (const auto& c : cases) {
        test_log::Capture capture;
        EXPECT_EQ(materialized(c.value, b.get()), c.result) << c.value;
        std::string log;
        // Events are joined without a separator, so an extra event changes the text and fails the
        // comparison. An event without fields still leaves the trailing space seen in the
        // empty-key case.
        for (const auto& e : capture.events())
            log += std::string(base::log::level_name(e.level)) + " " + e.message + " " + e.fields;
        EXPECT_EQ(log, c.log) << c.value;
        for (const auto& e : capture.events()) EXPECT_EQ(e.target, "vantle_publish_core::config_i18n");
    }
}

TEST(ConfigI18n, NoBundleKeepsReferences) {
    test_log::Capture capture;
    // The string comes back whole, outer spaces included, although the logged key is trimmed.
    EXPECT_EQ(materialized(R"("  @i18n:site.title  ")", nullptr), R"("  @i18n:site.title  ")");
    ASSERT_EQ(capture.events().size(), 1u);
    EXPECT_EQ(capture.events()[0].message, "no LangBundle, keeping @i18n ref string");
    EXPECT_EQ(capture.events()[0].fields, "key=site.title");
}

TEST(ConfigI18n, WholeMapsAndBreadcrumbs) {
    json::Object config =
        json::parse(R"({"title":{"_default":"T","zh_CN":"标题"},"nav":["@i18n:nav.home"],"n":1})")->as_object();
    // The dump lists keys in sorted order, so the expected text starts with `n` although the input
    // starts with `title`.
    materialize_config_map(config, MaterializeOpts{"zh_CN", "en_US", bundle()});
    EXPECT_EQ(json::Value(config).dump(), R"({"n":1,"nav":["首页"],"title":"标题"})");

    std::vector<domain::BreadcrumbItem> items{{"@i18n:nav.home", "", true, false},
                                              {"Docs", "@i18n:site.title", false, true}};
    // Both the title and the URL of an item are resolved. `site.title` is not in zh_CN and the
    // default language is empty, so its text comes from `_default`.
    materialize_breadcrumb_items(items, I18nResolveContext{"zh_CN", "", bundle()});
    EXPECT_EQ(items[0].title, "首页");
    EXPECT_EQ(items[0].url, "");
    EXPECT_EQ(items[1].title, "Docs");
    EXPECT_EQ(items[1].url, "Site");
    EXPECT_TRUE(items[0].is_first);
}

TEST(ConfigI18n, LanguageOfARequest) {
    struct Case {
        std::optional<std::string> site_lang;
        const char* project_config;
        std::optional<std::string_view> requested;
        std::string lang;
    };
    // A non-empty requested language wins, then the site setting, then the project's default. An
    // empty string counts as not set at each step, so the "" of both site and project ends in
    // en_US, whereas `raw_default_lang` returns a project's "" as it is.
    const Case cases[] = {
        {std::nullopt, R"({"default_lang":"zh_CN"})", std::nullopt, "zh_CN"},
        {std::nullopt, R"({"default_lang":"zh_CN"})", "", "zh_CN"},
        {std::nullopt, R"({"default_lang":"zh_CN"})", "fr_FR", "fr_FR"},
        {"de_DE", R"({"default_lang":"zh_CN"})", std::nullopt, "de_DE"},
        {"", R"({"default_lang":""})", std::nullopt, "en_US"},
        {std::nullopt, "{}", std::nullopt, "en_US"},
    };
    for (const auto& c : cases) {
        site::SiteConfig settings;
        settings.lang = c.site_lang;
        engine::PublishEngine e(nullptr, nullptr, std::make_shared<const site::SiteConfig>(settings));
        e.set_project_config(*project(c.project_config));
        EXPECT_EQ(e.get_effective_lang_for_request(c.requested), c.lang);
        EXPECT_EQ(e.build_materialize_opts(c.requested).lang, c.lang);
        EXPECT_EQ(e.get_effective_lang_for_request(std::nullopt), e.build_materialize_opts(std::nullopt).lang);
    }
}

TEST(ConfigI18n, EngineMaterialisesOncePerGenerationAndLanguage) {
    engine::PublishEngine e(nullptr, nullptr, std::make_shared<const site::SiteConfig>());
    e.set_theme_config(*theme(R"({"title":"@i18n:site.title","lang":{"_default":"D","zh_CN":"Z"}})"));
    test_log::Capture capture;
    EXPECT_EQ(json::Value(e.get_materialized_cfg(std::nullopt)).dump(), R"({"lang":"D","title":"@i18n:site.title"})");
    // The single event is the warning for `title`, whose reference cannot be resolved yet; picking
    // "D" for `lang` logs nothing.
    EXPECT_EQ(capture.events().size(), 1u);  // no bundle
    EXPECT_EQ(e.get_materialized_cfg(std::nullopt), e.get_materialized_cfg(std::nullopt));
    const auto shared = e.materialized_cfg(std::nullopt);
    // This compares pointers: a repeated call hands out the same object, not an equal copy.
    EXPECT_EQ(e.materialized_cfg(std::nullopt), shared);
    EXPECT_EQ(capture.events().size(), 1u);  // served from the cache
    EXPECT_FALSE(e.build_i18n_context(std::nullopt));

    e.store_lang_bundle(bundle());
    EXPECT_EQ(capture.events().size(), 1u);
    // Storing packs alone does not bump: the cached object still serves.
    EXPECT_EQ(json::Value(e.get_materialized_cfg(std::nullopt)).dump(), R"({"lang":"D","title":"@i18n:site.title"})");
    // The new generation makes the stored bundle take effect. "Site" then comes from `_default`,
    // as neither zh_CN nor en_US has `site.title`.
    e.bump_config_generation();
    EXPECT_EQ(json::Value(e.get_materialized_cfg("zh_CN")).dump(), R"({"lang":"Z","title":"Site"})");
    ASSERT_TRUE(e.build_i18n_context("zh_CN"));
    EXPECT_EQ(e.build_i18n_context("zh_CN")->lang, "zh_CN");

    // Setting the project configuration needs no separate bump to show. Its `title` replaces the
    // theme's, while `lang` still comes from the theme.
    e.set_project_config(*project(R"({"title":"Mine"})"));
    EXPECT_EQ(json::Value(e.get_materialized_cfg("zh_CN")).dump(), R"({"lang":"Z","title":"Mine"})");
    // An object handed out earlier stays as it was.
    EXPECT_EQ(shared->dump(), R"({"lang":"D","title":"@i18n:site.title"})");
    EXPECT_NE(e.materialized_cfg(std::nullopt), shared);
}

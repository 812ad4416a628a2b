/*
 * Pins down how project and theme configuration is read from YAML, written as JSON and combined.
 * In the parsing tests a row gives YAML and the expected JSON or error text, and outcome folds
 * success and failure into one string so that one comparison covers both. Later tests build a
 * PublishConfigs pair and check how the project's settings override the theme's, where null, empty
 * and absent differ. InjectItem is tested for path matching and for the stamp added to its URL.
 */
#include "vantle_publish_core/config.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/json/reader.hpp"
#include "vantle_publish_core/dir_config_json.hpp"

using namespace vantle_publish_core::config;
namespace json = base::json;

namespace {

// The record's JSON, or the error chain.
template <class Record>
std::string outcome(const base::Result<Record>& r) {
    return r ? to_json(*r) : r.error().display_chain();
}

// The parse result is used unchecked, so text has to be valid JSON with an object at the root.
json::Object object(const char* text) { return json::parse(text)->as_object(); }

// A null pointer leaves that side out, an empty string gives a record with config unset, and other
// text becomes its config. This keeps "" and "{}" apart as separate cases.
PublishConfigs configs(const char* project_config, const char* theme_config) {
    PublishConfigs c;
    if (project_config) {
        auto p = std::make_shared<ProjectConfig>();
        if (*project_config) p->config = object(project_config);
        c.project = p;
    }
    if (theme_config) {
        auto t = std::make_shared<ThemeConfig>();
        if (*theme_config) t->config = object(theme_config);
        c.theme = t;
    }
    return c;
}

}  // namespace

// Unknown keys are ignored, and a config left blank or null counts as absent, while {} is kept.
// Keys inside config come out sorted, and yes stays a string. hash_storage is read as
// storage_scatter, and so is hash_scatter, which makes giving both spellings a duplicate.
TEST(Config, ProjectYaml) {
    struct Case {
        const char* yaml;
        std::string outcome;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {"", "{}"},
        {"# only a comment\n", "{}"},
        {"theme: x\nrewrites:\n  - source: /a\n    destination: /b\n", "{}"},
        {"config: ~\n", "{}"},
        {"config:\n", "{}"},
        {"config: {}\n", R"({"config":{}})"},
        {"config:\n  b: 1\n  a: [x, 2.5, yes, null]\n  c: {z: 1, y: 2}\n",
         R"({"config":{"a":["x",2.5,"yes",null],"b":1,"c":{"y":2,"z":1}}})"},
        {"folders:\n  /docs/:\n    hash_storage: true\n    template: doc.html\ndefault_template: post.html\n",
         R"({"default_template":"post.html","folders":{"/docs/":{"template":"doc.html","storage_scatter":true}}})"},
        {"inject_js:\n  - url: /a.js\n    match_path: /docs/**\ninject_css:\n  - url: /a.css\n",
         R"({"inject_js":[{"url":"/a.js","match_path":"/docs/**"}],"inject_css":[{"url":"/a.css","match_path":null}]})"},
        {"redirects:\n  - {source: /a, destination: /b}\n  - {source: /c, destination: /d, permanent: false}\n",
         R"({"redirects":[{"source":"/a","destination":"/b"},{"source":"/c","destination":"/d","permanent":false}]})"},
        {"redirects: []\nredirects: []\n",
         "parse project config failed: duplicate field `redirects` at line 2 column 1"},
        {"inject_js:\n  - match_path: /x\n", "parse project config failed: inject_js[0]: missing field `url`"},
        {"redirects:\n  - source: /a\n", "parse project config failed: redirects[0]: missing field `destination`"},
        {"config: 5\n", "parse project config failed: config: invalid type: integer `5`, expected a map"},
        {"default_template: [a]\n",
         "parse project config failed: default_template: invalid type: sequence, expected a string"},
        {"true\n", "parse project config failed: invalid type: boolean `true`, expected struct ProjectConfig"},
        {"folders:\n  /docs/:\n    storage_scatter: true\n    hash_scatter: false\n",
         "parse project config failed: folders./docs/: duplicate field `storage_scatter`"},
        {"folders:\n  /docs/:\n    breadcrumbs:\n      - url: /manual/\n",
         "parse project config failed: folders./docs/.breadcrumbs[0]: missing field `title`"},
        {"folders:\n  /docs/:\n    hide_in_url: 1\n",
         "parse project config failed: folders./docs/.hide_in_url: invalid type: integer `1`, expected a boolean"},
        {"a: [\n", "parse project config failed: "},
    };
    for (const auto& c : cases) {
        const std::string got = outcome(load_project_config_str(c.yaml));
        // An expectation ending in ": " is matched as a prefix, leaving the parser's own detail
        // unchecked.
        if (c.outcome.ends_with(": "))
            EXPECT_TRUE(got.starts_with(c.outcome)) << c.yaml << " -> " << got;
        else
            EXPECT_EQ(got, c.outcome) << c.yaml;
    }
}

// Unlike a project, a theme has required fields, name and repository among them; with several
// missing, the error names name first. Output keeps a fixed field order whatever the order in the
// YAML, and an unquoted 2 is refused as a version because it is an integer.
TEST(Config, ThemeYaml) {
    struct Case {
        const char* yaml;
        std::string outcome;
    };
    const Case cases[] = {
        {"name: t\nversion: '1.0'\nrepository: https://example.invalid/t\n",
         R"({"name":"t","version":"1.0","repository":"https://example.invalid/t"})"},
        {"screenshots: [a.png]\nrepository: r\nauthor: me\nversion: 2\nname: t\n",
         "parse theme config failed: version: invalid type: integer `2`, expected a string"},
        {"folders:\n  /:\n    url_slug: site\nconfig: {lang: en}\ndefault_template: p.html\ndemo: d\n"
         "screenshots: [a.png, b.png]\nrepository: r\nauthor: me\nversion: v\nname: t\n",
         R"({"name":"t","version":"v","author":"me","repository":"r","demo":"d","screenshots":["a.png","b.png"],)"
         R"("config":{"lang":"en"},"default_template":"p.html","folders":{"/":{"url_slug":"site"}}})"},
        {"name: t\nversion: v\n", "parse theme config failed: missing field `repository`"},
        {"repository: r\n", "parse theme config failed: missing field `name`"},
        {"", "parse theme config failed: missing field `name`"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(load_theme_config_str(c.yaml)), c.outcome) << c.yaml;
}

// Absence is written in two ways: permanent is left out, but match_path appears as null. The
// theme's version and repository are written even when empty.
TEST(Config, RecordsAsJson) {
    EXPECT_EQ((to_json(RedirectItem{"/a", "/b", std::nullopt})), R"({"source":"/a","destination":"/b"})");
    EXPECT_EQ((to_json(RedirectItem{"/a", "/b", true})), R"({"source":"/a","destination":"/b","permanent":true})");
    // The x delimiter is needed because the text itself contains )", which would end a plain raw
    // string.
    EXPECT_EQ((to_json(RewriteItem{"/a/(.*)", "/b/$1"})), R"x({"source":"/a/(.*)","destination":"/b/$1"})x");
    EXPECT_EQ((to_json(InjectItem{"/x.js", std::nullopt})), R"({"url":"/x.js","match_path":null})");
    EXPECT_EQ(to_json(ProjectConfig{}), "{}");
    ThemeConfig theme;
    theme.name = "n";
    EXPECT_EQ(to_json(theme), R"({"name":"n","version":"","repository":""})");
}

// The project is applied to the theme as a JSON merge patch: objects merge key by key, null
// deletes, and arrays or mismatched types replace the whole value. In the first row a goes, b
// becomes {"c":2,"d":3} and l becomes [3]. Nulls in the project vanish even with no theme, but a
// null in the theme stays.
TEST(Config, MergedConfig) {
    struct Case {
        const char* project;  // nullptr: no configuration; "": no `config`
        const char* theme;
        const char* merged;
    };
    const Case cases[] = {
        {R"({"a":null,"b":{"d":3},"l":[3]})", R"({"a":1,"b":{"c":2},"l":[1,2]})", R"({"b":{"c":2,"d":3},"l":[3]})"},
        {R"({"a":null,"b":1,"c":{"x":null,"y":2}})", nullptr, R"({"b":1,"c":{"y":2}})"},
        {nullptr, nullptr, "{}"},
        {"", "", "{}"},
        {"{}", R"({"a":1})", R"({"a":1})"},
        {nullptr, R"({"a":{"b":null}})", R"({"a":{"b":null}})"},
        {R"({"a":{"b":1}})", R"({"a":"text"})", R"({"a":{"b":1}})"},
        {R"({"a":"text"})", R"({"a":{"b":1}})", R"({"a":"text"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::Value(get_cfg(configs(c.project, c.theme))).dump(), c.merged)
            << (c.project ? c.project : "-") << " over " << (c.theme ? c.theme : "-");
}

// Each side is looked up by itself, project first, and a value that is not a string is passed
// over. The first row shows why the merged config would not do: it would hold 8 and hide
// Europe/Berlin. An empty or unknown zone name is returned as it is.
TEST(Config, TimeZone) {
    struct Case {
        const char* project;
        const char* theme;
        std::string zone;
    };
    const Case cases[] = {
        {R"({"timezone":8})", R"({"timezone":"Europe/Berlin"})", "Europe/Berlin"},
        {R"({"timezone":"UTC"})", R"({"timezone":"Europe/Berlin"})", "UTC"},
        {R"({"timezone":""})", R"({"timezone":"Europe/Berlin"})", ""},
        {nullptr, R"({"timezone":"Nowhere/Else"})", "Nowhere/Else"},
        {"", "", "Asia/Chongqing"},
        {nullptr, nullptr, "Asia/Chongqing"},
        {R"({"timezone":null})", R"({"timezone":true})", "Asia/Chongqing"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_timezone(configs(c.project, c.theme)), c.zone);
}

TEST(Config, MatchPath) {
    struct Case {
        std::optional<std::string> pattern;
        std::string path;
        std::string outcome;  // "true", "false" or the error
    };
    const Case cases[] = {
        {std::nullopt, "/any.html", "true"},
        {"", "/any.html", "true"},
        {"/About.html", "/about.html", "true"},
        {"/About.html", "/about.htm", "false"},
        {"/about.html", "/ABOUT.HTML", "true"},
        {"/docs/*", "/docs/a.html", "true"},
        {"/docs/*", "/docs/a/b.html", "false"},
        {"/docs/**", "/docs/a/b.html", "true"},
        {"/docs/**/*.html", "/docs/a/b/c.html", "true"},
        {"/Docs/*", "/docs/a.html", "false"},
        {"/p?.html", "/p1.html", "true"},
        {"/p?.html", "/p/.html", "false"},
        {"/[ab].html", "/b.html", "true"},
        {"/{a,b}/*.html", "/b/x.html", "true"},
        {"/\\*.html", "/*.html", "true"},
        {"/\\*.html", "/x.html", "false"},
        {"[abc", "/a", "invalid match path: [abc: error parsing glob '[abc': "},
    };
    for (const auto& c : cases) {
        const InjectItem item{"/x.js", c.pattern};
        const auto r = item.is_match_path(c.path);
        // Two answers are nested here: r says whether the pattern compiled, *r whether the path
        // matched.
        const std::string got = r ? (*r ? "true" : "false") : r.error().message();
        if (c.outcome.ends_with(": "))
            EXPECT_TRUE(got.starts_with(c.outcome)) << got;
        else
            EXPECT_EQ(got, c.outcome) << c.pattern.value_or("(none)") << " " << c.path;
    }
}

TEST(Config, CopiesShareTheCompiledPattern) {
    const auto project =
        load_project_config_str("inject_js:\n  - url: /a.js\n    match_path: /a/*\n  - url: /b.js\n").value();
    const InjectItem& read = (*project.inject_js)[0];
    const InjectItem copy = read;
    // Compared before is_match_path runs on either item, so the sharing does not depend on an
    // earlier match.
    EXPECT_EQ(copy.matcher, read.matcher);
    EXPECT_NE((*project.inject_js)[1].matcher, read.matcher);
    EXPECT_TRUE(copy.is_match_path("/a/b").value());
    EXPECT_FALSE(read.is_match_path("/a/b/c").value());
}

TEST(Config, UrlWithTimestamp) {
    // The stamp is copied once and then expected in each URL, which works only because it does not
    // change between calls.
    const std::string stamp = build_timestamp();
    EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{12}"))) << stamp;
    EXPECT_EQ((InjectItem{"/main.js", std::nullopt}.url_with_timestamp()), "/main.js?t=" + stamp);
    // A URL that already has a query gets & instead of a second question mark.
    EXPECT_EQ((InjectItem{"/main.js?v=2", std::nullopt}.url_with_timestamp()), "/main.js?v=2&t=" + stamp);
    EXPECT_EQ((InjectItem{"/m.js#top", std::nullopt}.url_with_timestamp()), "/m.js#top?t=" + stamp);
    // Equal addresses show that both calls return the same stored string.
    EXPECT_EQ(&build_timestamp(), &build_timestamp());
}

// Folders are merged by path and then field by field: /docs/ takes b.html from the project, keeps
// a from the theme's query and takes b as 3. The project's empty breadcrumbs list does not clear
// the theme's.
TEST(Config, EffectiveFolderMaps) {
    const auto theme = std::make_shared<ThemeConfig>(
        load_theme_config_str(
            "name: t\nversion: v\nrepository: r\nfolders:\n"
            "  /docs/:\n    template: a.html\n    breadcrumbs: [{title: X}]\n    query: {a: 1, b: 2}\n"
            "  /blog/:\n    url_slug: b\n")
            .value());
    const auto project = std::make_shared<ProjectConfig>(
        load_project_config_str("folders:\n  /docs/:\n    template: b.html\n    breadcrumbs: []\n    query: {b: 3}\n"
                                "  /notes/:\n    hide_in_url: true\n")
            .value());
    const auto merged = effective_folder_maps(PublishConfigs{project, theme});
    // ASSERT stops the test here on failure, as the lines below dereference merged.
    ASSERT_TRUE(merged);
    EXPECT_EQ(vantle_publish_core::dir_config::to_json(merged->at("/docs/")),
              R"({"template":"b.html","query":{"a":1,"b":3},"breadcrumbs":[{"title":"X","url":null}]})");
    EXPECT_EQ(vantle_publish_core::dir_config::to_json(merged->at("/blog/")), R"({"url_slug":"b"})");
    EXPECT_EQ(vantle_publish_core::dir_config::to_json(merged->at("/notes/")), R"({"hide_in_url":true})");
    EXPECT_EQ(merged->size(), 3u);

    EXPECT_FALSE(effective_folder_maps(PublishConfigs{}));
    // An empty folders map gives no result, the same as having no configuration.
    EXPECT_FALSE(effective_folder_maps(
        PublishConfigs{std::make_shared<ProjectConfig>(load_project_config_str("folders: {}").value()), nullptr}));
}

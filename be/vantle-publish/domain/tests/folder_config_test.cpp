/*
 * Exercises how per-directory settings combine into the settings of one logical directory, and how
 * they are read and written as JSON. The inheritance tests turn YAML into a folder map through the
 * real project loader, then merge it for a directory together with a set of index directories.
 * Those index directories decide which plain directory names enter the URL. The other tests build
 * configurations by hand or call the path helpers directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "vantle_publish_core/dir_config_json.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/dir_config.hpp"

using namespace vantle_publish_core::dir_config;
namespace json = base::json;

namespace {

// The folder map of a project configuration's `folders` YAML.
FolderMap folders(const std::string& yaml) {
    // The text lands under `folders:`, so its lines must be indented; empty text leaves that key
    // without a value.
    auto project = vantle_publish_core::config::load_project_config_str("folders:\n" + yaml);
    EXPECT_TRUE(project) << project.error().display_chain();
    // A failed load has been recorded as a test failure by now, and the caller goes on with an
    // empty map, as it does when no folders are set.
    return project && project->folders ? *project->folders : FolderMap{};
}

// An empty list gives "", which is how the cases below express that no name is expected.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

}  // namespace

// The deepest index directory on the path is the gate. Directories down to it add their slugified
// names; those below it add something only through a slug. A slug replaces the name and wins over
// `hide_in_url`.
TEST(FolderConfig, UrlPathNamesOfTheMerge) {
    struct Case {
        const char* what;
        std::string folders;  // YAML lines under `folders:`
        // May hold several ancestors of `dir`; the deepest one counts.
        std::unordered_set<std::string> index_dirs;
        std::string dir;
        // Expected names from the root downwards, joined with commas.
        std::string names;
    };
    // In "slug below the gate", notes comes from the gate itself, /y24/ loses its slashes and is
    // added although 2024 lies below the gate, and jan has neither gate nor slug, so the result is
    // notes,y24.
    const Case cases[] = {
        {"gate at /notes/", "", {"/notes/"}, "/notes/2024/jan/", "notes"},
        {"gate at /notes/2024/", "", {"/notes/", "/notes/2024/"}, "/notes/2024/jan/", "notes,2024"},
        {"no gate, no slug", "", {}, "/notes/2024/jan/", ""},
        {"slug below the gate", "  /notes/2024/:\n    url_slug: /y24/\n", {"/notes/"}, "/notes/2024/jan/", "notes,y24"},
        {"blank slug below the gate", "  /notes/2024/:\n    url_slug: '  '\n", {"/notes/"}, "/notes/2024/", "notes"},
        {"hidden above the gate", "  /notes/:\n    hide_in_url: true\n", {"/notes/2024/"}, "/notes/2024/", "2024"},
        {"hidden with a slug",
         "  /notes/:\n    hide_in_url: true\n    url_slug: x\n",
         {"/notes/2024/"},
         "/notes/2024/",
         "x,2024"},
        {"root slug", "  /:\n    url_slug: site\n", {}, "/docs/api/", "site"},
        {"root slug and gate", "  /:\n    url_slug: site\n", {"/docs/"}, "/docs/api/", "site,docs"},
        {"folder names slugified", "", {"/My Notes/Été/"}, "/My Notes/Été/", "my-notes,ete"},
        {"keys other than /docs/ apply to nothing",
         "  docs:\n    url_slug: a\n  /docs:\n    url_slug: b\n",
         {},
         "/docs/",
         ""},
        {"the root itself", "", {"/"}, "/", ""},
    };
    for (const auto& c : cases) {
        const auto merged = merge_folder_configs_with_index_gate(c.dir, folders(c.folders), c.index_dirs);
        EXPECT_EQ(joined(merged.url_path_names), c.names) << c.what;
    }
}

// Three nested levels show the rule for each kind of setting: single values come from the nearest
// level that sets them, breadcrumbs are appended from the root down, and query objects merge key
// by key.
TEST(FolderConfig, InheritedSettingsOfTheMerge) {
    const FolderMap map = folders(
        "  /:\n    template: root.html\n    url_slug: site\n    breadcrumbs: [{title: A, url: /}]\n    query: {a: 1, "
        "b: 1}\n"
        "  /docs/:\n    breadcrumbs: [{title: B}]\n    url_id_suffix: false\n    query: {b: 2}\n    hash_scatter: "
        "true\n"
        "  /docs/api/:\n    breadcrumbs: []\n");
    const auto docs = merge_folder_configs_with_index_gate("/docs/", map, {});
    EXPECT_EQ(docs.template_, "root.html");
    EXPECT_EQ(docs.url_slug, std::nullopt);  // the root's slug is not inherited
    ASSERT_TRUE(docs.breadcrumbs);
    ASSERT_EQ(docs.breadcrumbs->size(), 2u);
    EXPECT_EQ((*docs.breadcrumbs)[0].title, json::Value("A"));
    EXPECT_EQ((*docs.breadcrumbs)[1].title, json::Value("B"));
    // Key b is set at both levels and the deeper value 2 replaces 1, while a survives from the
    // root.
    EXPECT_EQ(json::Value(*docs.query).dump(), R"({"a":1,"b":2})");
    // The YAML key `hash_scatter` fills the field `storage_scatter`.
    EXPECT_EQ(docs.storage_scatter, true);

    const auto api = merge_folder_configs_with_index_gate("/docs/api/", map, {});
    EXPECT_EQ(api.url_id_suffix, false);
    // The empty list of /docs/api/ adds nothing and does not clear the inherited A and B.
    EXPECT_EQ(api.breadcrumbs->size(), 2u);
    // /blog/ has only the root as ancestor, so the setting of its sibling /docs/ does not reach
    // it.
    EXPECT_EQ(merge_folder_configs_with_index_gate("/blog/", map, {}).url_id_suffix, std::nullopt);
    EXPECT_EQ(merge_folder_configs_with_index_gate("/", map, {}).url_slug, "site");
}

TEST(FolderConfig, ExtendAndThemeProjectMerge) {
    FolderConfig theme;
    theme.template_ = "a.html";
    theme.breadcrumbs = std::vector<Breadcrumb>{{json::Value("X"), std::nullopt}};
    theme.query = json::Object{{"a", 1}, {"b", 2}};
    theme.url_slug = "t";
    FolderConfig project;
    project.template_ = "b.html";
    project.breadcrumbs = std::vector<Breadcrumb>{};
    project.query = json::Object{{"b", 3}};
    // An explicit false counts as set, so it has to show up in the merged result.
    project.hide_in_url = false;

    // Works on a copy because `theme` is needed unchanged for the map merge below.
    FolderConfig extended = theme;
    extended.extend(project);
    EXPECT_EQ(
        to_json(extended),
        R"({"url_slug":"t","hide_in_url":false,"template":"b.html","query":{"a":1,"b":3},"breadcrumbs":[{"title":"X","url":null}]})");

    // An empty query is still a present one: extending with it turns an absent query into {}.
    FolderConfig bare, empty_query;
    empty_query.query = json::Object{};
    bare.extend(empty_query);
    EXPECT_EQ(to_json(bare), R"({"query":{}})");

    // The theme map comes first and the project map extends it. A directory in both is combined as
    // by `extend`; one found in a single map is taken over.
    const auto merged =
        merge_theme_project_folder_maps(FolderMap{{"/docs/", theme}}, FolderMap{{"/docs/", project}, {"/x/", bare}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->at("/docs/"), extended);
    EXPECT_EQ(merged->at("/x/"), bare);
    // A missing map on either side, paired with an empty one, yields no map.
    EXPECT_FALSE(merge_theme_project_folder_maps(std::nullopt, FolderMap{}));
    EXPECT_FALSE(merge_theme_project_folder_maps(FolderMap{}, std::nullopt));
}

TEST(FolderConfig, JsonForms) {
    FolderConfig only_template;
    only_template.template_ = "doc.html";
    EXPECT_EQ(to_json(only_template), R"({"template":"doc.html"})");
    EXPECT_EQ(to_json(FolderConfig{}), "{}");
    // The input mixes the key order and includes an unknown key, a null and the `hash_scatter`
    // spelling.
    const auto read = json::form::from_value<FolderConfig>(*json::parse(
        R"({"breadcrumbs":[{"title":{"_default":"M","en_US":"Manual"},"url":"/manual/"}],"url_id_suffix":true,"x":1,)"
        R"("query":{"nav_file":"/docs/_nav.md"},"hash_scatter":false,"template":"doc.html","hide_in_url":null,"url_slug":"manual"})"));
    ASSERT_TRUE(read);
    // Output has a fixed key order. The unknown x is dropped, the null reads as unset and is left
    // out, and the scatter flag is written as `storage_scatter`.
    EXPECT_EQ(
        to_json(*read),
        R"({"url_slug":"manual","template":"doc.html","query":{"nav_file":"/docs/_nav.md"},"storage_scatter":false,)"
        R"("url_id_suffix":true,"breadcrumbs":[{"title":{"_default":"M","en_US":"Manual"},"url":"/manual/"}]})");
}

TEST(FolderConfig, ValuesAsText) {
    struct Case {
        const char* json;
        std::string text;
    };
    // Strings lose their quotes and null becomes empty text; arrays and objects stay JSON, with
    // object keys in sorted order.
    const Case cases[] = {
        {"null", ""},
        {R"("a b")", "a b"},
        {"2.5", "2.5"},
        {"true", "true"},
        {"3", "3"},
        {R"(["a"])", R"(["a"])"},
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_value_as_str(*json::parse(c.json)), c.text) << c.json;
}

TEST(FolderConfig, LogicalDirectories) {
    EXPECT_EQ(normalize_logical_dir("  a/b/ "), "/a/b/");
    EXPECT_EQ(normalize_logical_dir(""), "/");
    EXPECT_EQ(normalize_logical_dir("///"), "/");
    // The chain runs from the root to the directory itself, and each entry ends in a slash even
    // when the input does not.
    EXPECT_EQ(ancestor_dir_chain("/a/b"), (std::vector<std::string>{"/", "/a/", "/a/b/"}));
    EXPECT_EQ(ancestor_dir_chain("/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(dir_segment_from_logical_path("/a/Bb/"), "Bb");
    EXPECT_EQ(dir_segment_from_logical_path("/"), std::nullopt);
}

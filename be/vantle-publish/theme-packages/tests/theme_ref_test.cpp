/*
 * Checks the steps that come before an install: splitting a theme ref, choosing between a local
 * package and a registry name, deriving cache paths, building metadata URLs and parsing metadata.
 * The functions are called directly and nothing is downloaded or installed. Most tests are tables
 * of input and expected text, with errors written into the same string as results so that one
 * comparison covers both.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "theme/meta.hpp"
#include "theme/paths.hpp"

namespace {

namespace meta = vantle_publish_core::theme::meta;
namespace paths = vantle_publish_core::theme::paths;
using vantle_publish_core::theme::ThemeInstallRequest;

// A missing version prints as "(latest)", which keeps it apart from an empty or real version.
std::string shown(const base::Result<meta::ThemeRef>& ref) {
    if (!ref) return "error: " + ref.error().display_chain();
    return ref->owner + "/" + ref->name + "@" + ref->version.value_or("(latest)");
}

// Without an owner, vantle is filled in. One leading v is dropped, and latest in any case becomes
// no version at all. A bare "blog@" is an error and not a request for the latest, and the text
// splits at the first @, so "1.2.3@x" is refused as a whole.
TEST(ThemeRef, ParsesOwnerNameAndVersion) {
    // 39 characters is the longest name accepted; the table tries it both as it is and with one
    // more.
    const std::string long_name(39, 'a');
    struct Case {
        std::string text;
        std::string seen;
    } cases[] = {
        {"  studio/blog-theme@v1.2.0 ", "studio/blog-theme@1.2.0"},
        {"blog-theme", "vantle/blog-theme@(latest)"},
        {"blog-theme@LATEST", "vantle/blog-theme@(latest)"},
        {"blog@ 1.2.3-rc.1+build.5 ", "vantle/blog@1.2.3-rc.1+build.5"},
        {"a/b/c", "error: invalid theme ref: too many path segments in a/b/c"},
        {"a/b/c@1.0.0", "error: invalid theme ref: too many path segments in a/b/c@1.0.0"},
        {"/blog", "error: invalid theme ref: /blog"},
        {"studio/", "error: invalid theme ref: studio/"},
        {"@1.0.0", "error: invalid theme ref: @1.0.0"},
        {"  ", "error: empty theme ref"},
        {"-blog", "error: invalid theme name: -blog"},
        {"blog-", "error: invalid theme name: blog-"},
        {"blo--g", "error: invalid theme name: blo--g"},
        {"st_udio/blog", "error: invalid theme owner: st_udio"},
        {long_name + "a", "error: invalid theme name: " + long_name + "a"},
        {long_name, "vantle/" + long_name + "@(latest)"},
        {"blog@1.2", "error: invalid theme version: 1.2"},
        {"blog@01.2.3", "error: invalid theme version: 01.2.3"},
        {"blog@1.2.3@x", "error: invalid theme version: 1.2.3@x"},
        {"blog@", "error: invalid theme version: "},
        {"blog@vv1.0.0", "error: invalid theme version: vv1.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(meta::parse_theme_ref(c.text)), c.seen) << c.text;
}

// Only agreement is checked: the patterns supply the expected answer for each text, so a new
// sample needs no verdict of its own.
TEST(ThemeRef, HandCodedRulesAgreeWithThePatterns) {
    // One character plus at most 38 more gives the limit of 39. A hyphen must be followed by a
    // letter or digit, which rules out both "a-" and "a--b".
    const std::string name_rule = "^[a-zA-Z0-9](?:[a-zA-Z0-9]|-(?=[a-zA-Z0-9])){0,38}$";
    const std::string version_rule =
        R"(^v?(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$)";
    for (const std::string& text : std::vector<std::string>{"a", "a-b", "a--b", "-a", "a-", "Z9", std::string(39, 'x'),
                                                            std::string(40, 'x'), "a.b", "", "é", "a-b-c"})
        EXPECT_EQ(meta::is_valid_owner_or_name(text), meta::matches_re(name_rule, text)) << text;
    for (const std::string& text :
         std::vector<std::string>{"1.2.3", "v1.2.3", "vv1.2.3", "01.2.3", "1.02.3", "1.2", "0.0.0", "1.2.3-",
                                  "1.2.3-rc.1", "1.2.3+b", "1.2.3-a+b.c", "1.2.3+", "1.2.3-a_b", "10.20.30", "1.2.3 "})
        EXPECT_EQ(meta::is_valid_version(text), meta::matches_re(version_rule, text)) << text;
    // A pattern that does not compile gives false and does not throw. A typo in a rule above would
    // therefore show up as a mismatch on the valid samples.
    EXPECT_FALSE(meta::matches_re("(", "("));
}

TEST(ThemeRef, InstallSources) {
    test_support::TempDir dir;
    dir.write("Theme.ZIP", "x");
    dir.write("pack.tar.gz", "x");
    // The cases use relative paths, so the test moves the whole process into dir and has to move
    // it back at the end.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    struct Case {
        ThemeInstallRequest request;
        std::string seen;
    } cases[] = {
        {{.name = "blog@1.0.0", .version = "v1.0.0"}, "vantle/blog@1.0.0"},
        {{.name = "blog@1.0.0", .version = "2.0.0"},
         "error: theme version conflict: name has @1.0.0, request has 2.0.0"},
        {{.name = "blog@1.0.0", .version = "LATEST"}, "vantle/blog@1.0.0"},
        {{.name = "blog", .version = "1.2"}, "vantle/blog@1.2"},
        {{.name = "blog", .version = "  "}, "vantle/blog@(latest)"},
        {{.name = "./Theme.ZIP"}, "local " + (dir.path() / "Theme.ZIP").string() + " as Theme"},
        {{.name = "./Missing.zip"}, "error: invalid theme name or local zip path: ./Missing.zip"},
        {{.name = "x", .package_path = " pack.tar.gz "},
         "local " + (dir.path() / "pack.tar.gz").string() + " as pack.tar"},
        {{.name = "x", .package_path = " "}, "error: empty package_path"},
        {{.name = "x", .package_path = "nope.zip"}, "error: invalid theme file: nope.zip"},
    };
    for (const auto& c : cases) {
        auto source = meta::resolve_install_source(c.request);
        std::string seen;
        if (!source)
            seen = "error: " + source.error().display_chain();
        else if (auto* ref = std::get_if<meta::ThemeRef>(&*source))
            seen = shown(*ref);
        else {
            auto& local = std::get<meta::LocalZipPath>(*source);
            seen = "local " + local.path + " as " + local.name;
        }
        EXPECT_EQ(seen, c.seen) << c.request.name;
    }
    // An https name is never a file, even when a relative path of that name exists.
    dir.write("https:/host/theme.zip", "x");
    // The file system treats the double slash as one, so this name would find the file just
    // written if it were looked up as a path.
    auto https = meta::resolve_install_source({.name = "https://host/theme.zip"});
    EXPECT_EQ(https.error().message(), "invalid theme name or local zip path: https://host/theme.zip");
    // Leaves dir before it goes out of scope, so later tests do not inherit its path as their
    // working directory.
    std::filesystem::current_path(cwd);
}

TEST(ThemePaths, TrimmingAndTheInstallCache) {
    EXPECT_EQ(paths::trim_trailing_slash("a/b// "), "a/b");
    // A run of slashes goes completely, but once a backslash has been removed the slash before it
    // stays.
    EXPECT_EQ(paths::trim_trailing_slash("a/b/\\"), "a/b/");
    EXPECT_EQ(paths::theme_install_cache_root("/w/__vantle/theme/ ").value(), "/w/__vantle/cache/theme-install");
    EXPECT_EQ(paths::theme_install_downloads_dir("/w/__vantle/cache/theme-install"),
              "/w/__vantle/cache/theme-install/downloads");
    // The last segment must be exactly theme; themes is refused because no cache location can be
    // derived from it.
    EXPECT_EQ(paths::theme_install_cache_root("/w/__vantle/themes").error().message(),
              "invalid themes_root (expected .../__vantle/theme): /w/__vantle/themes");
}

TEST(ThemeMeta, UrlsOnTheConfiguredBases) {
    // The slash at the end of the primary must not be doubled in the URLs, and the primary's URL
    // comes first.
    const vantle_publish_core::AssetCdnSettings both{"https://p.example/", "https://f.example"};
    EXPECT_EQ(meta::latest_meta_urls(both, "blog").value(),
              (std::vector<std::string>{"https://p.example/themes/vantle/blog/latest.json",
                                        "https://f.example/themes/vantle/blog/latest.json"}));
    // An empty base is skipped, not turned into a relative URL. normalize_version strips both v's,
    // although a ref with vv is refused.
    EXPECT_EQ(meta::version_meta_urls({"", "https://f.example"}, "blog", meta::normalize_version("vv1.2.0")).value(),
              (std::vector<std::string>{"https://f.example/themes/vantle/blog/1.2.0/meta.json"}));
    EXPECT_EQ(meta::latest_meta_urls({}, "blog").error().message(),
              "asset CDN not configured: QUILLO_ASSET_CDN_PRIMARY and QUILLO_ASSET_CDN_FALLBACK are empty");
}

// Unknown fields are ignored, and null or absent optional fields count as not set. Blank download
// URLs still parse; it is validate_download_urls that refuses them.
TEST(ThemeMeta, DocumentsAndTheirChecks) {
    auto full = meta::parse_theme_meta(
        R"({"name":"blog","owner":"studio","version":"1.0.0","description":null,"extra":1,"download_urls":[" ",""]})");
    ASSERT_TRUE(full) << full.error().display_chain();
    EXPECT_TRUE(full->screenshots.empty());
    EXPECT_FALSE(full->description);
    EXPECT_EQ(meta::validate_download_urls(*full, "u").error().message(), "theme meta has no download_urls: u");
    auto missing = meta::parse_theme_meta(R"({"name":"blog","version":"1.0.0","download_urls":[]})");
    EXPECT_TRUE(missing.error().message().starts_with("missing field `owner`")) << missing.error().message();
    // A repeated key is an error, so neither value silently wins.
    auto twice = meta::parse_theme_meta(R"({"name":"a","name":"b","owner":"o","version":"1","download_urls":[]})");
    EXPECT_TRUE(twice.error().message().starts_with("duplicate field `name`")) << twice.error().message();
    // Valid JSON of the wrong kind; the message must name the type that was expected.
    auto wrong = meta::parse_theme_meta("\"x\"");
    EXPECT_NE(wrong.error().message().find("struct ThemeMeta"), std::string::npos) << wrong.error().message();
}

}  // namespace

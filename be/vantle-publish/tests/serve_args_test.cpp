/*
 * Checks how serve settings give normalised prefixes, the folders of a site and a fingerprint of
 * the settings. The tests fill in a ServeArgs by hand, often on a temporary work folder, and call
 * its getters. These work from the fields and the disk at the time of the call, so setting a field
 * or creating a folder between two calls can change the answer. Some getters just name a path,
 * others give nothing when it is missing. Two tests depend on the current folder of the process;
 * one of them changes it and must put it back.
 */
#include "vantle_publish/serve/serve_args.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace {

using vantle_publish::serve::absolutize_path;
using vantle_publish::serve::ServeArgs;
namespace fs = std::filesystem;

ServeArgs site(const test_support::TempDir& dir) {
    ServeArgs args;
    args.work_dir = dir.str();
    return args;
}

TEST(ServeArgs, Prefixes) {
    struct Case {
        std::string base_prefix;
        std::optional<std::string> cdn_prefix;
        std::string base;
        std::string cdn;
        std::string assets;  // below the dist folder
    } cases[] = {
        {"", std::nullopt, "", "/", "assets"},
        {"docs/", std::nullopt, "/docs", "/docs/", "docs/assets"},
        {"//docs//", std::nullopt, "/docs", "/docs/", "docs/assets"},
        {"/", std::nullopt, "/", "/", "assets"},
        {"docs", "https://cdn.example/x//", "/docs", "https://cdn.example/x/", "assets"},
        {"docs", "assets", "/docs", "/assets/", "assets"},
        {"", "", "", "/", "assets"},
        {"", "//cdn.example", "", "//cdn.example/", "assets"},
        {"", "http:", "", "http:/", "assets"},
        {"", "/a/b/", "", "/a/b/", "assets"},
    };
    test_support::TempDir dir;
    // Slashes around a base prefix are dropped and one is put in front: //docs// gives /docs.
    // Without a CDN prefix the base prefix also becomes a folder below dist, so docs/ stores its
    // assets in docs/assets; with one they stay in assets. The bare http: gains no leading slash,
    // unlike the plain name assets, which becomes /assets/.
    for (const auto& c : cases) {
        ServeArgs args = site(dir);
        args.base_prefix = c.base_prefix;
        args.cdn_prefix = c.cdn_prefix;
        EXPECT_EQ(args.get_base_prefix(), c.base) << c.base_prefix;
        EXPECT_EQ(args.get_cdn_prefix(), c.cdn) << c.base_prefix;
        EXPECT_EQ(args.get_assets_dist_dir(), dir.path() / "__vantle/dist" / c.assets) << c.base_prefix;
    }
}

TEST(ServeArgs, DefaultsAndFolders) {
    const ServeArgs defaults;
    EXPECT_TRUE(defaults.env_is_preview);
    EXPECT_EQ(defaults.work_dir, "./");
    EXPECT_EQ(defaults.listen, "127.0.0.1:9082");

    test_support::TempDir dir;
    ServeArgs args = site(dir);
    const fs::path vantle = dir.path() / "__vantle";
    EXPECT_EQ(args.must_work_dir(), dir.path());
    EXPECT_EQ(args.get_vantle_dir(), vantle);
    EXPECT_EQ(args.get_content_post_dir(), dir.path());
    EXPECT_EQ(args.get_extend_pages_dir(), vantle / "extend/pages");
    EXPECT_EQ(args.get_extend_assets_dir(), vantle / "extend/assets");
    EXPECT_EQ(args.get_extend_i18n_dir(), vantle / "extend/i18n");
    // The pages, assets and i18n folders above are named whether or not they exist. Templates and
    // dcard are given when a folder is there, and a plain file of that name counts as missing.
    EXPECT_EQ(args.get_extend_templates_dir(), std::nullopt);
    dir.mkdir("__vantle/extend/templates");
    dir.write("__vantle/extend/dcard", "a file, not a folder");
    EXPECT_EQ(args.get_extend_templates_dir(), vantle / "extend/templates");
    EXPECT_EQ(args.get_extend_dcard_dir(), std::nullopt);

    // Only the dist folder getter creates its folder.
    EXPECT_FALSE(fs::exists(vantle / "dist"));
    EXPECT_EQ(args.get_dist_dir(), vantle / "dist");
    EXPECT_TRUE(fs::is_directory(vantle / "dist"));

    args.lang = "en";
    EXPECT_EQ(args.get_content_post_dir(), dir.path() / "en");
    // The path is cleaned by its text: x does not exist, yet out/./x/../site becomes out/site.
    args.dist_dir = (dir.path() / "out/./x/../site").string();
    EXPECT_EQ(args.get_dist_dir(), dir.path() / "out/site");

    const auto context = args.as_dist_context();
    ASSERT_TRUE(context) << context.error().display_chain();
    EXPECT_EQ(context->content_root, dir.path() / "en");
    EXPECT_EQ(context->assets_dist_dir, dir.path() / "out/site/assets");
    EXPECT_EQ(context->cdn_prefix, "/");
}

TEST(ServeArgs, DistFolderThatCannotBeMade) {
    test_support::TempDir dir;
    dir.write("blocker", "x");
    ServeArgs args = site(dir);
    // A folder cannot be made below a plain file, so creation fails here whatever rights the user
    // has.
    args.dist_dir = (dir.path() / "blocker/dist").string();
    const auto made = args.get_dist_dir();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "create dist dir failed: " + (dir.path() / "blocker/dist").string());
    ASSERT_FALSE(made.error().causes().empty());
}

TEST(ServeArgs, RelativePathsAreTakenFromTheCurrentFolder) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(absolutize_path("a/./b/../c"), cwd / "a/c");
    // A .. at the root stays at the root and the closing slash goes, so /x/../../y/ becomes /y.
    EXPECT_EQ(absolutize_path("/x/../../y/"), fs::path("/y"));
    ServeArgs args;
    args.work_dir = "site";
    // A relative theme folder is taken from the current folder, not from the work folder: with
    // /c/d as the current folder this gives /c/themes/t, not /c/d/themes/t.
    args.theme_dir = "../themes/t";
    EXPECT_EQ(args.must_work_dir(), cwd / "site");
    EXPECT_EQ(args.get_theme_dir(), cwd.parent_path() / "themes/t");
}

TEST(ServeArgs, UnreadableCurrentFolder) {
    // Read before the folder is removed, as the call would throw afterwards and the way back would
    // be lost.
    const fs::path cwd = fs::current_path();
    {
        test_support::TempDir dir;
        const fs::path gone = dir.mkdir("gone");
        ASSERT_EQ(::chdir(gone.c_str()), 0);
        fs::remove(gone);
        ServeArgs args;
        args.work_dir = "site";
        test_log::Capture log;
        // must_work_dir has no way to return an error: it logs one and gives the work folder as
        // written, while the getters below hand the same failure to their caller.
        EXPECT_EQ(args.must_work_dir(), fs::path("site"));
        ASSERT_EQ(log.events().size(), 1u);
        EXPECT_EQ(log.events()[0].level, base::log::Level::Error);
        EXPECT_TRUE(log.events()[0].message.starts_with("work dir not found: resolve absolute path failed: site"))
            << log.events()[0].message;
        const auto vantle = args.get_vantle_dir();
        ASSERT_FALSE(vantle);
        EXPECT_EQ(vantle.error().message(), "resolve absolute path failed: site");
        EXPECT_FALSE(args.get_dist_dir());
        // An absolute path needs no current folder.
        EXPECT_EQ(absolutize_path("/w/./site/../notes"), fs::path("/w/notes"));
        ServeArgs absolute;
        absolute.work_dir = "/w/site";
        EXPECT_EQ(absolute.get_vantle_dir(), fs::path("/w/site/__vantle"));
    }
    fs::current_path(cwd);
}

TEST(ServeArgs, ThemeFolder) {
    test_support::TempDir dir;
    ServeArgs args = site(dir);
    const fs::path themes = dir.path() / "__vantle/theme";

    // The theme folder itself is missing here, so listing it fails. Once it exists but holds no
    // theme, the error is theme not found instead.
    const auto unlisted = args.get_theme_dir();
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().message(), "detect theme dir failed: " + themes.string());

    // Neither a folder without templates nor a plain file is taken for a theme.
    dir.mkdir("__vantle/theme/working/dev");
    dir.write("__vantle/theme/notes.txt");
    // What a killed install left is no theme.
    dir.mkdir("__vantle/theme/.quillo-tmp-theme-paper-a1b2c3/content/templates");
    const auto none = args.get_theme_dir();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "theme not found");
    EXPECT_FALSE(args.is_theme_dev());
    EXPECT_EQ(args.theme_dev_log_label(), "false");
    args.theme_dev = true;
    EXPECT_EQ(args.theme_dev_log_label(), "true");
    args.theme_dev = false;

    dir.mkdir("__vantle/theme/paper/templates");
    dir.mkdir("__vantle/theme/paper/assets");
    EXPECT_EQ(args.get_theme_dir(), themes / "paper");
    EXPECT_EQ(args.get_tpls_dir(), themes / "paper/templates");
    EXPECT_EQ(args.get_manifest_dir(), themes / "paper");
    // This getter gives nothing unless the theme is in development, and the one for the render
    // script gives nothing until its file exists.
    EXPECT_EQ(args.get_tpl_img_dir(), std::nullopt);
    EXPECT_EQ(args.get_assets_source_dir(), themes / "paper/assets");
    EXPECT_EQ(args.get_js_render_file_path(), std::nullopt);
    dir.write("__vantle/theme/paper/templates/vantle-render.js");
    EXPECT_EQ(args.get_js_render_file_path(), themes / "paper/templates/vantle-render.js");

    // A theme named but absent is still its folder; an empty name scans.
    args.theme = "absent";
    EXPECT_EQ(args.get_theme_dir(), themes / "absent");
    args.theme = "";
    EXPECT_EQ(args.get_theme_dir(), themes / "paper");
    // An explicit theme folder is given although it does not exist, and the scan that would find
    // paper is passed over.
    args.theme_dir = (dir.path() / "elsewhere").string();
    EXPECT_EQ(args.get_theme_dir(), dir.path() / "elsewhere");
}

TEST(ServeArgs, DevelopmentTheme) {
    test_support::TempDir dir;
    ServeArgs args = site(dir);
    args.theme = "t";
    const fs::path theme = dir.mkdir("__vantle/theme/t");
    dir.mkdir("__vantle/theme/t/assets");
    dir.mkdir("__vantle/theme/t/templates");
    EXPECT_EQ(args.theme_dev_log_label(), "false");

    // The flag alone makes this a development theme; its assets still come from the assets folder,
    // as there are no built ones yet.
    args.theme_dev = true;
    EXPECT_EQ(args.theme_dev_log_label(), "true");
    EXPECT_EQ(args.get_tpl_img_dir(), theme / "templates");
    EXPECT_EQ(args.get_assets_source_dir(), theme / "assets");
    args.theme_dev = false;

    // With the flag off, package.json marks the theme as one in development, and the label names
    // that reason. Assets now come from dist/assets.
    dir.write("__vantle/theme/t/package.json", "{}");
    dir.mkdir("__vantle/theme/t/dist/assets");
    EXPECT_TRUE(args.is_theme_dev());
    EXPECT_EQ(args.theme_dev_log_label(), "true (package.json)");
    EXPECT_EQ(args.get_tpl_img_dir(), theme / "templates");
    EXPECT_EQ(args.get_assets_source_dir(), theme / "dist/assets");
}

TEST(ServeArgs, Fingerprint) {
    ServeArgs a;
    // The whole text is pinned, field order included: absent optionals print as None, lists in
    // brackets and strings in quotes.
    EXPECT_EQ(a.config_fingerprint(),
              "theme=None;theme_dir=None;theme_dev=false;dist_dir=None;cdn_prefix=None;base_prefix=\"\";"
              "relative_link=false;start_urls=None;stop_urls=[];lang=None;config=None;title_selector=None;"
              "publish_map=false;nginx_map=false;vercel=false;export_workers=0;ignore_dcard_errors=false;"
              "auto_fix=false;lazy_img=false;soft_fail=false");
    a.theme = "pa\"per";
    a.start_urls = std::vector<std::string>{"/", "/a\n"};
    a.stop_urls = {"/x"};
    a.config = "/w/c.yaml";
    a.export_workers = 4;
    const std::string fp = a.config_fingerprint();
    // Quotes and line ends inside a value are escaped, so the value stays within its own quotes.
    EXPECT_NE(fp.find("theme=Some(\"pa\\\"per\");"), std::string::npos) << fp;
    EXPECT_NE(fp.find("start_urls=Some([\"/\", \"/a\\n\"]);stop_urls=[\"/x\"];"), std::string::npos) << fp;
    EXPECT_NE(fp.find("config=Some(\"/w/c.yaml\");"), std::string::npos) << fp;
    EXPECT_NE(fp.find("export_workers=4;"), std::string::npos) << fp;

    // Not part of it: the work folder, the listen address and the two environment flags.
    ServeArgs b = a;
    b.work_dir = "/elsewhere";
    b.listen = "127.0.0.1:1";
    b.env_is_export = true;
    b.env_is_preview = false;
    EXPECT_EQ(a.config_fingerprint(), b.config_fingerprint());

    // Each change alters one field of a, which was given a theme, start and stop URLs and four
    // workers so that clearing them counts too. An empty CDN prefix has to differ from none.
    const std::function<void(ServeArgs&)> changes[] = {
        [](ServeArgs& s) { s.theme = std::nullopt; }, [](ServeArgs& s) { s.theme_dev = true; },
        [](ServeArgs& s) { s.base_prefix = "d"; },    [](ServeArgs& s) { s.cdn_prefix = ""; },
        [](ServeArgs& s) { s.lang = "en"; },          [](ServeArgs& s) { s.stop_urls.clear(); },
        [](ServeArgs& s) { s.start_urls.reset(); },   [](ServeArgs& s) { s.auto_fix = true; },
        [](ServeArgs& s) { s.soft_fail = true; },     [](ServeArgs& s) { s.export_workers = 5; },
    };
    for (const auto& change : changes) {
        // A fresh copy each time keeps the changes from adding up, which would hide one that has
        // no effect.
        ServeArgs c = a;
        change(c);
        EXPECT_NE(c.config_fingerprint(), fp);
    }
}

}  // namespace

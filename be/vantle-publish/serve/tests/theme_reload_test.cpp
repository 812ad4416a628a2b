/*
 * Follows a theme from files on disk into the engine: its folders are resolved into a load
 * description, its templates and render script are reloaded, and a packaged theme is installed
 * from a CDN that the test fills itself. The reload tests open a runtime on a temporary site,
 * change files and call the reload functions directly, with no watcher between. A recurring check
 * is that a refused step leaves the earlier state as it was: engine contents, installed theme or
 * an existing .gitignore.
 */
#include <gtest/gtest.h>

#include "render/reload.hpp"
#include "support/temp_dir.hpp"
#include "theme_resolve/theme_resolve.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace fs = std::filesystem;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;
using vantle_publish::theme_resolve::resolve_theme_load_spec;

// The default_template entry gives the reload test a value it can look for in the engine's theme
// config.
constexpr const char* kThemeYaml = "name: t\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n";

// A site whose theme `t` has a page template but no vantle-theme.yaml, so each test decides when
// that file appears.
struct ThemeSite : ::testing::Test {
    test_support::TempDir dir;
    ServeArgs args;
    ThemeSite() {
        dir.write("__vantle/theme/t/templates/page.html", "page of {{ base_url() }}");
        args.work_dir = dir.str();
    }
    fs::path theme() const { return dir / "__vantle/theme/t"; }
    // Builds the runtime from `args` as they are at the call, so a test sets its options first.
    std::shared_ptr<PublishRuntime> open() const {
        auto runtime = PublishRuntime::from_filesystem(args);
        EXPECT_TRUE(runtime) << runtime.error().display_chain();
        return *runtime;
    }
};

TEST_F(ThemeSite, LoadDescriptions) {
    struct Case {
        std::string what;
        bool dev;
        bool extend;
        bool theme_file;
    } cases[] = {
        {"plain, no theme file", false, false, false},
        {"development mode with extend folders", true, true, true},
    };
    for (const auto& c : cases) {
        // The cases share one temporary folder, so leftovers of the case before are removed.
        // Removing a path that is not there is no error, which the first round relies on.
        fs::remove_all(dir / "__vantle/dist");
        fs::remove_all(dir / "__vantle/extend");
        fs::remove(theme() / "vantle-theme.yaml");
        if (c.extend)
            for (const auto* sub : {"templates", "dcard", "i18n"}) dir.mkdir(std::string("__vantle/extend/") + sub);
        if (c.theme_file) dir.write("__vantle/theme/t/vantle-theme.yaml", kThemeYaml);
        args.theme_dev = c.dev;
        auto spec = resolve_theme_load_spec(args);
        ASSERT_TRUE(spec) << spec.error().display_chain();
        const std::string v = (dir / "__vantle").string();
        EXPECT_EQ(spec->host.themes_root, v + "/theme") << c.what;
        EXPECT_EQ(spec->host.work_dir, dir.str()) << c.what;
        EXPECT_EQ(spec->host.vantle_dir, v) << c.what;
        EXPECT_EQ(spec->host.dist_dir, v + "/dist") << c.what;
        // The folder was removed at the top of the loop, so finding it here shows that resolving
        // the description creates it.
        EXPECT_TRUE(fs::is_directory(dir / "__vantle/dist")) << c.what;
        EXPECT_EQ(spec->theme_dir, theme().string()) << c.what;
        EXPECT_EQ(spec->tpls_dir, (theme() / "templates").string()) << c.what;
        EXPECT_EQ(spec->manifest_dir, theme().string()) << c.what;
        EXPECT_EQ(spec->cdn_prefix, "/") << c.what;
        EXPECT_EQ(spec->js_render_file, std::nullopt) << c.what;
        // The image folder is given in development mode only, and is then the theme's own
        // templates folder.
        if (c.dev) {
            EXPECT_EQ(spec->tpl_img_dir, (theme() / "templates").string());
        } else {
            EXPECT_EQ(spec->tpl_img_dir, std::nullopt);
        }
        // Order matters in this comparison: the theme's templates come first, then
        // extend/templates, extend/dcard and extend/i18n. Without extend folders the list has the
        // single theme entry.
        std::vector<std::string> i18n{(theme() / "templates").string()};
        if (c.extend)
            for (const auto* sub : {"templates", "dcard", "i18n"}) i18n.push_back(v + "/extend/" + sub);
        EXPECT_EQ(spec->i18n_dirs, i18n) << c.what;
        // The theme file is passed on as its unparsed text. A missing file gives nullopt here and
        // does not fail the resolving.
        EXPECT_EQ(spec->theme_config_yaml, c.theme_file ? std::optional<std::string>(kThemeYaml) : std::nullopt);
    }
    // Unlike a missing theme file, a missing theme folder is an error.
    fs::remove_all(theme());
    EXPECT_EQ(resolve_theme_load_spec(args).error().message(), "theme not found");
}

TEST_F(ThemeSite, TemplatesLoadIntoTheEngineOrNothingChanges) {
    auto runtime = open();
    // Opening the runtime loads no templates; the engine stays without them until the first reload
    // succeeds.
    ASSERT_FALSE(runtime->engine()->must_te());

    dir.write("__vantle/theme/t/vantle-theme.yaml", kThemeYaml);
    auto loaded = vantle_publish::render::reload_templates(*runtime);
    ASSERT_TRUE(loaded) << loaded.error().display_chain();
    // Kept so that the engine's templates can be compared with these after the failed reload.
    auto te = runtime->engine()->must_te();
    ASSERT_TRUE(te);
    ASSERT_TRUE(runtime->engine()->theme_config());
    EXPECT_EQ(runtime->engine()->theme_config()->default_template, "post.html");

    // Only the template is broken; the new theme file is valid. If the reload stored the config
    // before parsing the templates, the engine would end up with the name "other" beside the old
    // templates, which the last check rules out.
    dir.write("__vantle/theme/t/templates/page.html", "{% if %}");
    dir.write("__vantle/theme/t/vantle-theme.yaml", "name: other\nversion: 2.0.0\nrepository: r\n");
    const auto lang = runtime->engine()->lang_bundle();
    EXPECT_FALSE(vantle_publish::render::reload_templates(*runtime));
    EXPECT_EQ(runtime->engine()->lang_bundle(), lang);
    EXPECT_EQ(*runtime->engine()->must_te(), *te);
    EXPECT_EQ(runtime->engine()->theme_config()->name, "t");
}

TEST_F(ThemeSite, RenderScriptWorkersAndPreviewPermits) {
    // Set before open(), because the worker count and the number of preview permits both follow
    // from it: 3 here gives 3 of each in the log line below.
    args.export_workers = 3;
    auto runtime = open();
    const auto before = runtime->engine()->preview_render_semaphore();
    // Without a render script the reload succeeds with an empty result, and the semaphore in the
    // engine is left alone.
    auto none = vantle_publish::render::reload_js_render(*runtime);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(runtime->engine()->preview_render_semaphore(), before);

    // With the script in place the same call builds a pool. It also puts a new semaphore into the
    // engine, before the pool itself has been handed to the runtime.
    dir.write("__vantle/theme/t/templates/vantle-render.js", "export function render() { return 'x'; }\n");
    test_log::Capture log;
    auto pool = vantle_publish::render::reload_js_render(*runtime);
    ASSERT_TRUE(pool) << pool.error().display_chain();
    ASSERT_TRUE(*pool);
    const auto semaphore = runtime->engine()->preview_render_semaphore();
    ASSERT_TRUE(semaphore);
    EXPECT_NE(semaphore, before);
    EXPECT_EQ(semaphore->available(), 3u);
    // Looks for one event that matches in target, message and fields; other events captured
    // meanwhile do not matter.
    bool logged = false;
    for (const auto& e : log.events())
        logged |= e.target == "vantle_publish::render" && e.message == "preview page render concurrency cap" &&
                  e.fields == "preview_render_permits=3 js_render_workers=3 export=false";
    EXPECT_TRUE(logged);
    // The pool belongs to the caller until it is moved into the runtime. The first dereference
    // passes the error layer, the second the "no script" layer.
    runtime->update_js_render(std::move(**pool));
}

class ThemeInstallInto : public ::testing::Test {
protected:
    // Passing false for `cdn` leaves the CDN settings empty, which is how the "not configured"
    // error is reached. The limit gives a response head two seconds to arrive.
    base::Result<void> install(const fs::path& work, const std::string& reference, bool force, bool cdn = true) {
        vantle_publish_core::theme::installer::ThemeInstallSettings settings{
            .cdn = cdn ? vantle_publish_core::AssetCdnSettings{primary.base(), ""}
                       : vantle_publish_core::AssetCdnSettings{},
            .limits = {.response_head = std::chrono::milliseconds(2000)}};
        return theme_test::run_here(vantle_publish::theme::install(work, reference, force, std::move(settings)));
    }
    // Puts a package and the registry entry pointing to it on the CDN. Both are stored under fixed
    // paths without the version, so publishing 2.0.0 takes the place of 1.0.0, and the forced
    // reinstall then finds the newer one.
    void publish(const std::string& version) {
        const fs::path file = dir / "packages" / ("blog-" + version + ".zip");
        fs::create_directories(file.parent_path());
        theme_test::write_archive(file, {{"vantle-theme.yaml", theme_test::theme_yaml("blog", version)}});
        primary.put("/pkg/blog.zip", test_support::TempDir::slurp(file));
        primary.put("/themes/vantle/blog/latest.json", R"({"name":"blog","owner":"vantle","version":")" + version +
                                                           R"(","download_urls":[")" + primary.url("/pkg/blog.zip") +
                                                           R"("]})");
    }
    test_support::TempDir dir;
    theme_test::Cdn primary;
};

TEST_F(ThemeInstallInto, RegistryInstallAndForcedReinstall) {
    dir.mkdir("site/__vantle/theme");
    const fs::path site = dir / "site";
    publish("1.0.0");
    {
        // The capture is confined to this block, so it holds the events of the first install
        // alone.
        test_log::Capture log;
        ASSERT_TRUE(install(site, "blog", false));
        std::vector<std::string> lines;
        for (const auto& e : log.events())
            if (e.target == "vantle_publish::theme") lines.push_back(e.message + "|" + e.fields);
        // Each entry is message, bar, fields. The first event has no fields and therefore ends in
        // a bare bar.
        EXPECT_EQ(lines, (std::vector<std::string>{"Using work directory: " + site.string() + "|",
                                                   "theme install|theme_dir=" + (site / "__vantle/theme").string()}));
    }
    EXPECT_EQ(dir.read("site/__vantle/theme/blog/vantle-theme.yaml"), theme_test::theme_yaml("blog", "1.0.0"));

    // A newer version on the CDN does not count as a reason to replace the installed theme:
    // without force the install is refused, and with it the files become those of 2.0.0.
    publish("2.0.0");
    auto again = install(site, "blog", false);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().display_chain().starts_with("theme already exists: ")) << again.error().display_chain();
    ASSERT_TRUE(install(site, "blog", true));
    EXPECT_EQ(dir.read("site/__vantle/theme/blog/vantle-theme.yaml"), theme_test::theme_yaml("blog", "2.0.0"));

    // Uses a name that is not installed, so the "already exists" refusal cannot hide the missing
    // CDN.
    auto no_cdn = install(site, "fresh", false, false);
    ASSERT_FALSE(no_cdn);
    EXPECT_NE(no_cdn.error().display_chain().find("asset CDN not configured"), std::string::npos)
        << no_cdn.error().display_chain();
}

TEST_F(ThemeInstallInto, RefusalsBeforeAnyDownload) {
    dir.write("file.txt", "x");
    dir.mkdir("bare");
    const std::string d = dir.str();
    // The three folders fail one check deeper each time: the path is absent, it is a file, or it
    // is a folder without __vantle/theme. The whole error chain is compared, hints included.
    struct Case {
        fs::path work;
        std::string error;
    } cases[] = {
        {dir / "missing", "work directory not found: " + d +
                              "/missing; check `--work-dir` points to your site root, or run `vantle-publish init` to "
                              "initialize a new site"},
        {dir / "file.txt",
         "work directory is not a directory: " + d + "/file.txt; `--work-dir` must point to a directory"},
        {dir / "bare", "theme directory not found: " + d +
                           "/bare/__vantle/theme; ensure `--work-dir` points to an initialized site (with "
                           "`__vantle/theme`), or run `vantle-publish init` to set up the site structure"},
    };
    for (const auto& c : cases) {
        auto installed = install(c.work, "blog", false);
        ASSERT_FALSE(installed) << c.error;
        EXPECT_EQ(installed.error().display_chain(), c.error);
    }
    // No request reached the CDN, so all three refusals came before any network use.
    EXPECT_TRUE(primary.targets().empty());
}

TEST(VantleGitignore, WrittenOnceNeverOverwritten) {
    test_support::TempDir dir;
    ASSERT_TRUE(vantle_publish::theme::write_vantle_gitignore(dir.path()));
    const std::string written = dir.read(".gitignore");
    EXPECT_EQ(written, "# Vantle runtime artifacts\ncache/\ndist/\n**/node_modules/\n.dist/\n");
    // The five lines, newlines included, add up as 27 + 7 + 6 + 17 + 7 = 64 bytes.
    EXPECT_EQ(written.size(), 64u);
    // An empty file counts as existing too: the decision rests on the file's presence, not on its
    // content.
    for (const std::string kept : {"", "mine\n"}) {
        dir.write(".gitignore", kept);
        ASSERT_TRUE(vantle_publish::theme::write_vantle_gitignore(dir.path()));
        EXPECT_EQ(dir.read(".gitignore"), kept);
    }
    // The target folder is not created on demand; if it is missing, the write fails.
    auto failed = vantle_publish::theme::write_vantle_gitignore(dir / "missing");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "create __vantle/.gitignore failed");
}

}  // namespace

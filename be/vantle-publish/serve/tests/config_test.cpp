/*
 * Checks how the project file and the theme file are found, loaded and merged into a running
 * PublishRuntime. The fixture writes the YAML files into a temporary site and runs the loading
 * tasks on a small runtime; the tests then read the result from the configs and from index
 * snapshots. A load without a notice stands for startup, one with a notice for a change while the
 * site is open.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish_core/testing/index_support.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace {

namespace fs = std::filesystem;
namespace cfg = vantle_publish::config;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;

// The directory is declared first and so destroyed last, after the runtimes that may still use its
// files.
struct ConfigLoad : ::testing::Test {
    test_support::TempDir dir;
    ServeArgs args;
    base::async::Runtime rt{{.io_threads = 1, .blocking_threads = 2, .name = "config-test"}};
    std::shared_ptr<PublishRuntime> runtime;

    ConfigLoad() {
        dir.mkdir("__vantle/theme/t");
        args.work_dir = dir.str();
        auto made = PublishRuntime::from_filesystem(args);
        EXPECT_TRUE(made) << made.error().display_chain();
        runtime = *made;
    }
    fs::path project_file() const { return dir / "__vantle/vantle.yaml"; }
    fs::path theme_file() const { return dir / "__vantle/theme/t/vantle-theme.yaml"; }

    // Spawns the task on rt and blocks until it ends. A failed join is reported here, apart from
    // the result the task itself returns.
    template <class T>
    T run(base::async::Task<T> task) {
        auto joined = rt.spawn(std::move(task)).join();
        EXPECT_TRUE(joined) << joined.error().display_chain();
        return std::move(*joined);
    }
    base::Result<void> load_project(vantle_publish::watcher::SharedNotify notice = nullptr) {
        return run(cfg::hot_load_configs(rt, runtime, project_file(), std::move(notice)));
    }
    base::Result<void> load_theme(vantle_publish::watcher::SharedNotify notice = nullptr) {
        return run(cfg::hot_load_theme_config(rt, runtime, theme_file(), std::move(notice)));
    }
};

// A load that can't read or parse its file must return an error and change nothing: the configs
// and the index defaults stay as the good loads left them.
TEST_F(ConfigLoad, FailedLoadsKeepThePreviousConfiguration) {
    dir.write("__vantle/vantle.yaml", "default_template: post.html\n");
    dir.write("__vantle/theme/t/vantle-theme.yaml",
              "name: t\nversion: 1.0.0\nrepository: r\ndefault_template: t.html\n");
    ASSERT_TRUE(load_project());
    ASSERT_TRUE(load_theme());
    const auto before = runtime->get_configs();

    const std::string project = project_file().string();
    const std::string theme = theme_file().string();
    // Two failures for each file, missing and malformed. The expected text is just the start of
    // the error chain, since the detail of the cause follows it.
    struct Case {
        bool theme;
        std::string text;  // written; empty: the file removed
        std::string chain_start;
    } cases[] = {
        {false, "", "load site config failed: load config failed: " + project + ": failed to read " + project},
        {false, "folders: [", "load site config failed: parse project config failed: parse project config failed: "},
        {true, "", "load theme config failed: load theme failed: " + theme + ": failed to read " + theme},
        {true, "name: [", "load theme config failed: parse theme config failed: parse theme config failed: "},
    };
    for (const auto& c : cases) {
        const fs::path file = c.theme ? theme_file() : project_file();
        // Put back at the end of the case, so the next one again starts from two good files.
        const std::string kept = test_support::TempDir::slurp(file);
        if (c.text.empty())
            fs::remove(file);
        else
            dir.write(fs::relative(file, dir.path()).string(), c.text);
        auto loaded = c.theme ? load_theme() : load_project();
        ASSERT_FALSE(loaded) << c.chain_start;
        EXPECT_TRUE(loaded.error().display_chain().starts_with(c.chain_start)) << loaded.error().display_chain();
        EXPECT_EQ(runtime->get_configs().project, before.project);
        EXPECT_EQ(runtime->get_configs().theme, before.theme);
        EXPECT_EQ(runtime->index()->load_snapshot()->default_project_template, "post.html");
        EXPECT_EQ(runtime->index()->load_snapshot()->default_theme_template, "t.html");
        dir.write(fs::relative(file, dir.path()).string(), kept);
    }
}

// The second case runs over the state of the first: a blank project value and an absent theme
// value must clear post.html and t.html, not leave them in place.
TEST_F(ConfigLoad, DefaultTemplatesFollowBothFiles) {
    struct Case {
        std::string project, theme;
        std::optional<std::string> project_template, theme_template;
    } cases[] = {
        {"default_template: post.html\n", "name: t\nversion: 1.0.0\nrepository: r\ndefault_template: t.html\n",
         "post.html", "t.html"},
        {"default_template: '   '\n", "name: t\nversion: 1.0.0\nrepository: r\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        dir.write("__vantle/vantle.yaml", c.project);
        dir.write("__vantle/theme/t/vantle-theme.yaml", c.theme);
        ASSERT_TRUE(load_project());
        ASSERT_TRUE(load_theme());
        const auto state = runtime->index()->load_snapshot();
        EXPECT_EQ(state->default_project_template, c.project_template) << c.project;
        EXPECT_EQ(state->default_theme_template, c.theme_template) << c.project;
    }
}

// Loads before the cold start set the folder rules in the index and leave out the rebuild; the
// generation count and the log line below both show it.
TEST_F(ConfigLoad, StartSetsMergedFolderRulesWithoutRebuild) {
    auto& lines = vpc_test::log_lines();
    lines.clear();
    // Indexed before the rules are loaded, so its URL starts with /manual/ only if the rules reach
    // a note already there.
    runtime->index()->upsert_post(vantle_publish_core::test::note("/docs/a.md", "slug: a"), {});
    // Both files speak of /docs/: the project's url_slug manual beats theme, while the template
    // doc.html, given by the theme alone, survives. The merge is thus per field, not per folder.
    dir.write(
        "__vantle/theme/t/vantle-theme.yaml",
        "name: t\nversion: 1.0.0\nrepository: r\nfolders:\n  /docs/:\n    url_slug: theme\n    template: doc.html\n");
    dir.write("__vantle/vantle.yaml", "folders:\n  /docs/:\n    url_slug: manual\n");
    ASSERT_TRUE(load_theme());
    // Read between the two loads, so the count covers the project load alone.
    const auto generation = runtime->index()->generation();
    ASSERT_TRUE(load_project());
    // Default templates, then folder rules: two states, no rebuild.
    EXPECT_EQ(runtime->index()->generation(), generation + 2);
    const auto state = runtime->index()->load_snapshot();
    const auto& docs = state->folders->at("/docs/");
    EXPECT_EQ(docs.url_slug, "manual");
    EXPECT_EQ(docs.template_, "doc.html");
    EXPECT_TRUE(runtime->index()->get_post_url("/docs/a.md").value_or("").starts_with("/manual/"));
    EXPECT_FALSE(
        lines
            .starting_with(
                "vantle_publish::serve|DEBUG|skip memory rebuild on folders sync startup; cold_start will hydrate")
            .empty());

    // Both files drop their folders section; rules from the earlier loads must not linger.
    dir.write("__vantle/vantle.yaml", "config: {}\n");
    dir.write("__vantle/theme/t/vantle-theme.yaml", "name: t\nversion: 1.0.0\nrepository: r\n");
    ASSERT_TRUE(load_project());
    ASSERT_TRUE(load_theme());
    EXPECT_TRUE(runtime->index()->load_snapshot()->folders->empty());
}

// A change of folder rules while the site is open rebuilds the index from memory: the notes are
// gone from disk beforehand, yet their URLs follow and the snapshot is rewritten.
TEST_F(ConfigLoad, FolderRuleChangeRebuildsFromMemory) {
    // The permalink gives a.md an alias and the link definition gives b.md a ref def; both are
    // looked for after the rebuild.
    dir.write("docs/a.md", "---\nslug: a\npermalink: /old-a\n---\ntext\n");
    dir.write("docs/b.md", "---\nslug: b\n---\n[x]: https://x.example\n");
    dir.write("__vantle/vantle.yaml", "folders:\n  /docs/:\n    url_slug: guide\n");
    vantle_publish::storage::fs_sync::install_fs_sync(runtime, rt);
    ASSERT_TRUE(load_project());
    // Fills the index from the notes while they are still on disk.
    auto cold = run(runtime->fs_sync()->cold_start());
    ASSERT_TRUE(cold) << cold.error().display_chain();
    EXPECT_TRUE(runtime->index()->get_post_url("/docs/a.md").value_or("").starts_with("/guide/"));

    // From here on the notes can't be read again; new URLs have to come from what is in memory.
    fs::remove_all(dir / "docs");
    dir.write("__vantle/vantle.yaml", "folders:\n  /docs/:\n    url_slug: manual\n");
    const auto notice = std::make_shared<const vantle_publish::watcher::FileNotify>(
        vantle_publish::watcher::FileNotify::of(vantle_publish::watcher::FileNotify::Kind::Update, project_file()));
    ASSERT_TRUE(load_project(notice));
    for (const auto* path : {"/docs/a.md", "/docs/b.md"})
        EXPECT_TRUE(runtime->index()->get_post_url(path).value_or("").starts_with("/manual/")) << path;
    EXPECT_EQ(runtime->index()->load_snapshot()->ref_defs.size(), 1u);

    // Read back from storage and not from the index, to show that the rebuild also saved its
    // result.
    auto stored = runtime->fs_sync()->snapshot().load();
    ASSERT_TRUE(stored) << stored.error().display_chain();
    ASSERT_TRUE(*stored);
    EXPECT_EQ((*stored)->posts.size(), 2u);
    EXPECT_EQ((*stored)->folders.at("/docs/").url_slug, "manual");
    EXPECT_FALSE((*stored)->aliases_by_path.at("/docs/a.md").empty());
    EXPECT_TRUE((*stored)->meta_aliases.empty());
}

// The project file is __vantle/vantle.yaml by default and the config setting when one is given.
// The failed lookup logs one warning with the very text of the error.
TEST_F(ConfigLoad, ProjectFileLocation) {
    {
        test_log::Capture log;
        auto missing = cfg::vantle_yaml_path(args);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "not found vantle.yaml, expected path: " + project_file().string());
        ASSERT_EQ(log.events().size(), 1u);
        EXPECT_EQ(log.events()[0].level, base::log::Level::Warn);
        EXPECT_EQ(log.events()[0].message, missing.error().message());
    }
    dir.write("__vantle/vantle.yaml", "");
    EXPECT_EQ(cfg::vantle_yaml_path(args), project_file());
    args.config = dir / "other.yaml";
    // A configured file that is missing is an error even though the default file exists; there is
    // no falling back.
    EXPECT_FALSE(cfg::vantle_yaml_path(args));
    dir.write("other.yaml", "");
    EXPECT_EQ(cfg::vantle_yaml_path(args), dir / "other.yaml");
}

// The top-level lang comes before config.lang. A value that isn't a string, such as 5, gives no
// language at all and doesn't fall through to zh. Tagged scalars keep their text, and malformed
// YAML gives none.
TEST_F(ConfigLoad, DefaultLanguage) {
    struct Case {
        std::string yaml;  // empty: no file
        std::optional<std::string> lang;
    } cases[] = {
        {"", std::nullopt},
        {"lang: 5\nconfig:\n  lang: zh\n", std::nullopt},
        {"config:\n  lang: zh\n", "zh"},
        {"lang: en\nconfig:\n  lang: zh\n", "en"},
        {"lang: !!str 42\n", "42"},
        {"config:\n  lang: !custom fr\n", "fr"},
        {"lang: [\n", std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove(project_file());
        if (!c.yaml.empty()) dir.write("__vantle/vantle.yaml", c.yaml);
        EXPECT_EQ(cfg::read_default_lang_from_vantle(args), c.lang) << c.yaml;
    }
    // The `config` setting does not move the file the language is read from.
    dir.write("__vantle/vantle.yaml", "lang: de\n");
    dir.write("other.yaml", "lang: it\n");
    args.config = dir / "other.yaml";
    EXPECT_EQ(cfg::read_default_lang_from_vantle(args), "de");
}

// A folder with the theme file's name isn't enough, a regular file is; its content may be
// incomplete, as name: t alone shows.
TEST_F(ConfigLoad, ThemeHotReloadNeedsTheThemeFile) {
    EXPECT_FALSE(cfg::theme_hot_reload_available(args));
    dir.mkdir("__vantle/theme/t/vantle-theme.yaml");
    EXPECT_FALSE(cfg::theme_hot_reload_available(args));
    // Works on the folder because it is empty; it has to go before a file of that name can be
    // written.
    fs::remove(theme_file());
    dir.write("__vantle/theme/t/vantle-theme.yaml", "name: t\n");
    EXPECT_TRUE(cfg::theme_hot_reload_available(args));
}

}  // namespace

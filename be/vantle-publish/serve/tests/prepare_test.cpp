// Runtime preparation in both modes, and the back end started over a prepared runtime.

#include <gtest/gtest.h>

#include "base/async/await.hpp"
#include "serve/backend.hpp"
#include "site_fixture.hpp"
#include "vantle_publish/serve/job_waiter.hpp"

namespace {

using namespace host_test;
using vantle_publish::serve::apply_default_lang;

// Checks that preparing a runtime gives the expected result, error chain and log lines for each
// state of the site's project and theme files, and that a back end starts its jobs or fails as a
// whole. The Prepare tests write files into the fixture's site, prepare it in a chosen mode and
// compare text. The Backend tests start jobs over an IndexOnly runtime and share one cancel token
// with them. Jobs that were started must be stopped through that token before they are waited for.
struct Prepare : HostSite {
    std::string error_of(PrepareMode mode) {
        auto runtime = prepare(mode);
        return runtime ? std::string("prepared") : runtime.error().display_chain();
    }
    // Keeps the INFO and WARN lines of one log target, so DEBUG lines can change without breaking
    // an exact comparison.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (auto& line : log().starting_with("vantle_publish::serve|"))
            if (line.find("|INFO|") != std::string::npos || line.find("|WARN|") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // The text fixes lang=None, so it matches runs whose settings carry no language.
    std::string done_line(const std::string& mode, int posts, int url_map) const {
        return "vantle_publish::serve|INFO|prepare_publish_runtime done content_root=" + dir.str() +
               " lang=None mode=" + mode + " posts=" + std::to_string(posts) + " url_map=" + std::to_string(url_map);
    }
};

TEST_F(Prepare, IndexOnlyWithoutThemeWarnsAndIndexes) {
    dir.write("a.md", note("a"));
    dir.write("docs/index.md", note("docs"));
    auto runtime = prepared(PrepareMode::IndexOnly);
    ASSERT_TRUE(runtime);
    // The whole list is compared, so an extra INFO or WARN line, or another order, fails too. Two
    // notes are written, yet posts is 1 while url_map is 2.
    EXPECT_EQ(
        lines(),
        (std::vector<std::string>{
            "vantle_publish::serve|INFO|use vantle config: " + dir.str() + "/__vantle/vantle.yaml",
            "vantle_publish::serve|WARN|IndexOnly: theme dir unavailable, skipping theme config work_dir=" + dir.str(),
            done_line("IndexOnly", 1, 2),
        }));
    EXPECT_TRUE(runtime->fs_sync());
    EXPECT_FALSE(runtime->engine()->must_te());
}

TEST_F(Prepare, ThemeByMode) {
    const std::string theme_file = theme().string() + "/vantle-theme.yaml";
    struct Case {
        const char* what;
        std::optional<std::string> theme_yaml;  // none: no theme file
        PrepareMode mode;
        std::string outcome;
        bool templates;
    } cases[] = {
        {"index only, no theme file", std::nullopt, PrepareMode::IndexOnly, "prepared", false},
        {"full, no theme file", std::nullopt, PrepareMode::Full,
         "not found vantle-theme.yaml, expected path: " + theme_file, false},
        {"index only, complete theme", kThemeYaml, PrepareMode::IndexOnly, "prepared", false},
        {"full, complete theme", kThemeYaml, PrepareMode::Full, "prepared", true},
        {"index only, broken theme file", "name: [", PrepareMode::IndexOnly,
         "prepare: load theme config failed: load theme config failed", false},
        {"full, broken theme file", "name: [", PrepareMode::Full,
         "prepare: load theme config failed: load theme config failed", false},
    };
    write_theme(false);
    for (const auto& c : cases) {
        // Removing a file that does not exist is no error, so each case starts without a theme
        // file whatever ran before it.
        fs::remove(theme_file);
        if (c.theme_yaml) dir.write("__vantle/theme/t/vantle-theme.yaml", *c.theme_yaml);
        log().clear();
        auto runtime = prepare(c.mode);
        const std::string outcome = runtime ? "prepared" : runtime.error().display_chain();
        // Compared by prefix, because a broken file's chain goes on after the expected text.
        EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.what << ": " << outcome;
        if (runtime) {
            EXPECT_EQ(bool((*runtime)->engine()->must_te()), c.templates) << c.what;
        }
        // Here the theme folder exists and its file does not, which has its own warning; without
        // the folder the warning is "theme dir unavailable".
        if (c.mode == PrepareMode::IndexOnly && !c.theme_yaml) {
            EXPECT_EQ(log().starting_with("vantle_publish::serve|WARN|IndexOnly: vantle-theme.yaml missing"),
                      std::vector<std::string>{"vantle_publish::serve|WARN|IndexOnly: vantle-theme.yaml missing, "
                                               "skipping theme config theme_cfg=" +
                                               theme_file})
                << c.what;
        }
    }
}

TEST_F(Prepare, BrokenProjectFileFailsBeforeTheTheme) {
    dir.write("__vantle/vantle.yaml", "config: [\n");
    EXPECT_TRUE(error_of(PrepareMode::Full).starts_with("prepare: load site config failed: load site config failed"));
    // No theme line in the log shows that the site config failed first and ended the preparation.
    EXPECT_TRUE(log().starting_with("vantle_publish::serve|INFO|use theme config").empty());
    fs::remove(dir / "__vantle/vantle.yaml");
    // Unlike a missing theme file, a missing project file fails IndexOnly too.
    EXPECT_EQ(error_of(PrepareMode::IndexOnly),
              "not found vantle.yaml, expected path: " + dir.str() + "/__vantle/vantle.yaml");
}

TEST_F(Prepare, DefaultLanguageFromTheProjectFile) {
    dir.write("__vantle/vantle.yaml", "lang: de\n");
    struct Case {
        std::optional<std::string> given;
        // With "lang: de" in the project file, an unset language becomes "de", while a given "fr"
        // stays.
        std::optional<std::string> after;
    } cases[] = {{std::nullopt, "de"}, {"fr", "fr"}, {"", ""}};
    for (const auto& c : cases) {
        ServeArgs settings = args;
        settings.lang = c.given;
        apply_default_lang(settings);
        EXPECT_EQ(settings.lang, c.after);
    }
}

struct Backend : HostSite {
    base::Result<vantle_publish::serve::Backend> start(bool watch_theme) {
        auto runtime = prepared(PrepareMode::IndexOnly);
        return run(vantle_publish::serve::start_workspace_backend(io, runtime, args, token, watch_theme));
    }
    // Cancelling comes first: a job that still runs when the waiter's close wait ends is aborted
    // instead of quitting by itself.
    void stop(std::vector<vantle_publish::serve::JobHandle> jobs) {
        token.cancel();
        vantle_publish::serve::JobWaiter waiter(std::move(jobs));
        run(waiter.job_wait());
    }
    base::async::CancelToken token;
};

TEST_F(Backend, DefaultJobs) {
    auto backend = start(false);
    ASSERT_TRUE(backend) << backend.error().display_chain();
    std::vector<std::string> names;
    for (const auto& job : backend->jobs) names.push_back(job.name);
    EXPECT_EQ(names, (std::vector<std::string>{"multi_dir_watcher", "ConfigParse", "PostParse"}));
    stop(std::move(backend->jobs));
    // Three jobs but two lines, as the file watcher logs its quit under vantle_publish::watcher.
    EXPECT_EQ(log().starting_with("vantle_publish::serve|INFO|job ").size(), 2u);
}

TEST_F(Backend, ThemeWatchingWithoutAThemeFailsAndStopsTheWatcher) {
    dir.mkdir("__vantle/theme");
    auto backend = start(true);
    ASSERT_FALSE(backend);
    EXPECT_EQ(backend.error().display_chain(), "template dir not found: theme not found");
    EXPECT_TRUE(token.cancelled());
    // A wait of zero seconds means the quit line must already be there when the failed start
    // returns, so the watcher has ended and not merely been told to.
    EXPECT_TRUE(log().wait_for("vantle_publish::watcher|INFO|job file watcher quit", std::chrono::seconds(0)));
    EXPECT_TRUE(log().starting_with("vantle_publish::serve|INFO|ConfigParse job start").empty());
}

}  // namespace

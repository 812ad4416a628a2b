// The export runner on a hosted workspace: the runtime it shares with the live preview renders
// with the export's settings only while the run lasts, and with its own again after a success, a
// failure and a cancellation.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/runtime.hpp"
#include "export_site_fixture.hpp"
#include "preview/run_export.hpp"
#include "support/wait_for.hpp"
#include "workspace/manager.hpp"

namespace export_runner_test {

namespace sfs = std::filesystem;
using vantle_publish::workspace_host::WorkspaceEvent;
using vantle_publish::workspace_host::WorkspaceHost;

// What the runtime's site settings decide for a render.
struct SiteSettings {
    bool preview;
    bool allow_private_env;
    bool soft_fail;
    std::string base_prefix;
    bool operator==(const SiteSettings&) const = default;
};

class ExportRunner : public ::testing::Test {
protected:
    base::async::Runtime rt{{.io_threads = 2, .blocking_threads = 4, .name = "export-run"}};
    test_support::ExportWorkspace ws{
        40, std::string("{% for i in range(end=200000) %}{% endfor %}") + test_support::ExportWorkspace::kPostTemplate};
    std::shared_ptr<WorkspaceHost> host;
    std::shared_ptr<vnkn_serve::httpd::SitePorts> sites = std::make_shared<vnkn_serve::httpd::SitePorts>();

    void open() {
        base::async::BroadcastSender<WorkspaceEvent> events(16);
        auto opened =
            rt.spawn(WorkspaceHost::open_with_events(rt, vnkn_serve::workspace::desired_serve_args(ws.str(), *sites),
                                                     events, vantle_publish::serve::PrepareMode::IndexOnly))
                .join();
        ASSERT_TRUE(opened && *opened);
        host = std::move(**opened);
    }
    void TearDown() override {
        if (host) (void)rt.spawn(host->close()).join();
    }

    SiteSettings site() const {
        auto s = host->runtime()->engine()->site();
        return {s->preview, s->allow_private_env, s->soft_fail, s->base_prefix};
    }
    vnkn_serve::preview::ExportResult run(const vnkn_serve::task_cancel::CancelFlag& flag) {
        auto joined = rt.spawn(vnkn_serve::preview::run_export(rt, host, flag, sites)).join();
        EXPECT_TRUE(joined) << joined.error().display_chain();
        return std::move(*joined);
    }
};

TEST_F(ExportRunner, PutsTheRuntimesSettingsBackAfterEveryEnd) {
    ws.configure(R"({"preview":{"base_prefix":"docs","export_workers":1}})");
    ASSERT_NO_FATAL_FAILURE(open());
    const SiteSettings own = site();
    EXPECT_TRUE(own.allow_private_env);

    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto done = run(flag);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(site(), own);

    ws.configure(R"({"preview":{"base_prefix":"docs","export_workers":1,"copy_dirs":["missing"]}})");
    auto refused = run(flag);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "preview_export");
    EXPECT_EQ(site(), own);

    // Caught in the crawl, with the export's settings in force, then cancelled. A crawl may end
    // before the flag is seen: that run succeeds and puts the settings back like any other, and the
    // cancellation is tried again. Each attempt exports under a base of its own, so the page the
    // canceller waits for is that attempt's.
    vnkn_serve::preview::ExportResult cancelled;
    std::atomic<bool> exported_with_private_env{true};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string base = "again" + std::to_string(attempt);
        ws.configure(R"({"preview":{"base_prefix":")" + base + R"(","export_workers":1}})");
        sfs::remove_all(ws.dist());
        flag->store(false);
        std::thread canceller([&] {
            // The run's tree beside the dist folder, which takes the dist folder's place at the end.
            const sfs::path building = ws.dist().parent_path() / ".quillo-tmp-dist-next";
            ASSERT_TRUE(test_support::wait_for([&] {
                return sfs::exists(building / base / "index.html") || sfs::exists(ws.dist() / base / "index.html");
            }));
            exported_with_private_env = site().allow_private_env;
            *flag = true;
        });
        cancelled = run(flag);
        canceller.join();
        EXPECT_EQ(site(), own);
        if (!cancelled) break;
    }
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, "aborted");
    EXPECT_EQ(cancelled.error().message, "export cancelled");
    EXPECT_FALSE(exported_with_private_env);
    EXPECT_EQ(site(), own);
}

TEST_F(ExportRunner, AFlagSetBeforehandEndsTheRunBeforeItTouchesTheDistFolder) {
    ws.write("__vantle/dist/kept.html", "old");
    ASSERT_NO_FATAL_FAILURE(open());
    auto r = run(std::make_shared<std::atomic<bool>>(true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "aborted");
    EXPECT_EQ(ws.read("__vantle/dist/kept.html"), "old");
}

// Names beside the dist folder that runs use for their trees and for previous sites set aside.
std::vector<std::string> staged_beside(const sfs::path& dist) {
    std::vector<std::string> names;
    for (const auto& entry : sfs::directory_iterator(dist.parent_path()))
        if (entry.path().filename().string().starts_with(".quillo-tmp-dist-")) names.push_back(entry.path().filename());
    return names;
}

TEST_F(ExportRunner, ThePreviousSiteGoesAfterTheRunAndOneAKilledRunSetAsideGoesWithTheNextRun) {
    ws.write("__vantle/dist/old.html", "old");
    ws.write("__vantle/.quillo-tmp-dist-gone-a1b2c3/left.html", "set aside by a run that was killed");
    // What runs killed earlier left under the names of a run's own tree and of a previous site
    // moved aside while the new one took its place.
    ws.write("__vantle/.quillo-tmp-dist-next/half.html", "written by a run that was killed");
    ws.write("__vantle/.quillo-tmp-dist-old/older.html", "moved aside by a run that was killed");
    ASSERT_NO_FATAL_FAILURE(open());
    auto done = run(std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(sfs::is_regular_file(ws.dist() / "index.html"));
    for (const char* left : {"old.html", "half.html", "older.html", "left.html"})
        EXPECT_FALSE(sfs::exists(ws.dist() / left)) << left;
    EXPECT_TRUE(test_support::wait_for([&] { return staged_beside(ws.dist()).empty(); }))
        << ::testing::PrintToString(staged_beside(ws.dist()));
}

}  // namespace export_runner_test

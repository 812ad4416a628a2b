// The workspace reset over a real service: what `__vantle` keeps and loses, the theme put back
// from a loopback asset CDN, a custom configured theme, the refusals that change nothing, a
// preview that fails after the reopen, the workspace log channel's lines; and, in process, the
// cancellation of the workspace's running export.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/async/runtime.hpp"
#include "service_suite.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"
#include "vnkn_serve/task_cancel.hpp"
#include "workspace/manager.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// Drives the reset route over HTTP against one service shared by the suite, with a loopback CDN
// that publishes a single theme. Each fixture test fills a fresh temporary workspace, opens it,
// posts the reset, then compares the disk, the status route and the log snapshot with what should
// remain. The CDN has to exist before the service starts, because its address is passed in at
// start. The last test skips HTTP and drives the workspace manager on its own runtime, which lets
// it look at the export's cancel flag directly.
void write_at(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the full text is on disk before
    // any request is sent.
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists.
std::string read_at(const sfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A theme of `name` that a preview can start with.
void write_theme(const sfs::path& dir, const std::string& name) {
    write_at(dir / "vantle-theme.yaml", theme_test::theme_yaml(name));
    write_at(dir / "templates/post.html", "<main>{{ __post.title }}</main>");
}

// The CDN, the package folder and the service live for the whole suite, while `ws` is new for each
// test. Whatever a test leaves open in the service would therefore carry over, which is why
// `TearDown` closes it.
class WorkspaceReset : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        cdn = new theme_test::Cdn;
        packages = new test_support::TempDir("quillo-packages");
        const sfs::path file = packages->path() / "blog.zip";
        theme_test::write_archive(file, {{"vantle-theme.yaml", theme_test::theme_yaml("blog", "2.0.0")},
                                         {"templates/post.html", "<main>{{ __post.title }}</main>"}});
        cdn->put("/pkg/blog.zip", test_support::TempDir::slurp(file));
        // The download address points back at this same CDN, so installing the theme needs no
        // outside network: the version lookup leads to `/pkg/blog.zip`, whose bytes were put there
        // just above.
        cdn->put("/themes/vantle/blog/latest.json",
                 R"({"name":"blog","owner":"vantle","version":"2.0.0","download_urls":[")" + cdn->url("/pkg/blog.zip") +
                     R"("]})");
        start({"QUILLO_ASSET_CDN_PRIMARY=" + cdn->base()});
    }
    static void TearDownTestSuite() {
        // Goes first, while the CDN and the package folder given to the suite still exist.
        ServiceSuite::TearDownTestSuite();
        delete packages;
        delete cdn;
    }
    void SetUp() override {
        // The smallest project the tests need. The first test compares `vantle.yaml` with this
        // exact text after the reset, so change both together.
        write_at(ws.root() / "__vantle/vantle.yaml", "config: {}\n");
        write_at(ws.root() / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nfirst\n");
    }
    // Runs before `ws` is destroyed, so the folder still exists during both calls. The replies are
    // ignored, since a test may end with no preview running.
    void TearDown() override {
        call("/preview/stop", ws.root());
        call("/workspace/close", ws.root());
    }

    static Reply call(const std::string& route, const sfs::path& dir) {
        return api().post(route, Value::object({{"workDir", dir.string()}}));
    }
    static std::string workspace_log() { return api().get("/workspace/log/snapshot").body; }

    static inline theme_test::Cdn* cdn = nullptr;
    static inline test_support::TempDir* packages = nullptr;
    TempWorkspace ws;
};

// Each seeded entry stands for one rule of the reset: user files and `extend` stay, a custom theme
// stays, the configured theme is fetched again, and everything else under `__vantle` goes.
TEST_F(WorkspaceReset, KeepsTheUsersEntriesAndCustomThemesAndPutsTheConfiguredThemeBack) {
    const sfs::path v = ws.root() / "__vantle";
    write_at(v / ".gitignore", "cache/\n");
    write_at(v / "quillo/quillo.json", R"({"preview":{"theme":"blog"}})");
    write_at(v / "extend/templates/card.html", "card");
    // A plain file where a folder would be expected; the reset must neither fail on it nor turn it
    // into a folder.
    write_at(v / "extend/pages", "a file named like a folder");
    write_at(v / "cache/index.bin", "cache");
    write_at(v / "dist/index.html", "dist");
    // Differs from `extend` only in case, so a reset that ignored case would wrongly keep it. The
    // check needs a case-sensitive file system.
    write_at(v / "Extend/x", "not the extension folder");
    write_at(v / "junk.txt", "junk");
    // The configured theme's folder holds only this file, so its later absence shows that the
    // folder is replaced, not merged with the download.
    write_at(v / "theme/blog/stale.txt", "stale");
    write_theme(v / "theme/mine", "mine");
    // `mine` has a `package.json` and must survive; `old` below has only a theme file and must be
    // removed.
    write_at(v / "theme/mine/package.json", "{}");
    write_at(v / "theme/old/vantle-theme.yaml", "name: old\n");
    test_support::TempDir outside("reset-link-target");
    write_at(outside.path() / "kept.txt", "kept");
    // The reset must remove the link itself and not follow it. The later check uses
    // `symlink_status`, which would still see a link whose target had gone.
    sfs::create_directory_symlink(outside.path(), v / "linked");
    ASSERT_EQ(call("/workspace/open", ws.root()).status, 200u);

    Reply reset = call("/workspace/reset", ws.root());
    ASSERT_EQ(reset.status, 200u) << reset.body;
    const Value body = reset.json();
    EXPECT_EQ(body.find("data")->find("workDir")->as_string(), ws.root().string());
    const std::string listen = body.find("data")->find("preview")->find("listen")->as_string();
    // The address is chosen at run time, so the two fields are checked against each other instead
    // of a fixed value.
    EXPECT_EQ(body.find("data")->find("preview")->find("url")->as_string(), "http://" + listen);

    EXPECT_EQ(read_at(v / "vantle.yaml"), "config: {}\n");
    EXPECT_EQ(read_at(v / ".gitignore"), "cache/\n");
    EXPECT_EQ(read_at(v / "extend/templates/card.html"), "card");
    EXPECT_TRUE(sfs::is_regular_file(v / "extend/pages"));
    // The reopened workspace and its preview make `cache` and `dist` again, empty of what was there.
    for (const char* gone : {"cache/index.bin", "dist/index.html", "Extend", "junk.txt", "linked", "theme/old", "theme/blog/stale.txt"})
        EXPECT_FALSE(sfs::exists(sfs::symlink_status(v / gone))) << gone;
    EXPECT_EQ(read_at(outside.path() / "kept.txt"), "kept");
    EXPECT_TRUE(sfs::is_regular_file(v / "theme/mine/package.json"));
    // No theme file was seeded in `theme/blog`, so this text can only have come from the archive
    // on the CDN.
    EXPECT_EQ(read_at(v / "theme/blog/vantle-theme.yaml"), theme_test::theme_yaml("blog", "2.0.0"));
    EXPECT_FALSE(sfs::exists(ws.root() / ".quillo-tmp"));

    const Value status = call("/workspace/status", ws.root()).json();
    EXPECT_TRUE(status.find("data")->find("ready")->as_bool());
    EXPECT_TRUE(status.find("data")->find("previewActive")->as_bool());
    const std::string log = workspace_log();
    // Looks for each text anywhere in the snapshot, so this proves presence and not order.
    for (const char* line : {"session started", "reset: clearing __vantle/", "reset: preserving custom theme",
                             "session ended"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
}

TEST_F(WorkspaceReset, ACustomConfiguredThemeIsNeitherReplacedNorGivenExtensionFolders) {
    const sfs::path v = ws.root() / "__vantle";
    write_at(v / "quillo/quillo.json", R"({"preview":{"theme":"mine"}})");
    write_theme(v / "theme/mine", "mine");
    // Marks the configured theme as custom. The CDN publishes nothing for `mine`, so the reset has
    // to succeed with the copy on disk.
    write_at(v / "theme/mine/package.json", "{}");
    write_at(v / "cache/x", "x");
    ASSERT_EQ(call("/workspace/open", ws.root()).status, 200u);

    Reply reset = call("/workspace/reset", ws.root());
    ASSERT_EQ(reset.status, 200u) << reset.body;
    EXPECT_EQ(read_at(v / "theme/mine/package.json"), "{}");
    EXPECT_FALSE(sfs::exists(v / "extend"));
    // Shows that the reset really cleared the folder, so the untouched theme is not just the
    // result of a reset that did nothing.
    EXPECT_FALSE(sfs::exists(v / "cache/x"));
}

TEST_F(WorkspaceReset, AFolderThatIsNotTheOpenWorkspaceIsLeftAsItIs) {
    TempWorkspace other;
    write_at(other.root() / "__vantle/cache/x", "x");
    // With `true` the folder has no `__vantle`, which the second case below relies on.
    TempWorkspace bare(true);
    ASSERT_EQ(call("/workspace/open", ws.root()).status, 200u);
    struct Case {
        sfs::path dir;
        std::string code;
        std::string message;
    };
    // `other` has a `__vantle` but is not the open workspace; `bare` fails on the missing
    // `__vantle`. The two get different codes, and each refusal must also appear in the log with
    // the same code and message.
    for (const Case& c : {Case{other.root(), "workspace_not_open", "call /workspace/open first"},
                          Case{bare.root(), "workdir_not_found", "no `__vantle` under " + bare.root().string()}}) {
        Reply r = call("/workspace/reset", c.dir);
        EXPECT_EQ(r.status, 400u) << c.dir;
        EXPECT_EQ(r.code(), c.code) << c.dir;
        EXPECT_EQ(r.message(), c.message) << c.dir;
        EXPECT_NE(workspace_log().find("ERROR " + c.code + ": " + c.message), std::string::npos) << workspace_log();
    }
    EXPECT_EQ(read_at(other.root() / "__vantle/cache/x"), "x");
    // A refused reset of another folder must not end the session that is open.
    EXPECT_TRUE(call("/workspace/status", ws.root()).json().find("data")->find("ready")->as_bool());
}

TEST_F(WorkspaceReset, APreviewThatCannotStartFailsTheResetAfterTheReopen) {
    const sfs::path v = ws.root() / "__vantle";
    // A custom theme is never reinstalled, and this one has no theme file the site could load.
    write_at(v / "quillo/quillo.json", R"({"preview":{"theme":"mine"}})");
    write_at(v / "theme/mine/package.json", "{}");
    write_at(v / "dist/index.html", "dist");
    ASSERT_EQ(call("/workspace/open", ws.root()).status, 200u);

    Reply reset = call("/workspace/reset", ws.root());
    EXPECT_EQ(reset.status, 400u);
    EXPECT_EQ(reset.code(), "preview") << reset.body;
    // The clearing is not undone when the preview fails: the old `dist` is gone although the reply
    // is an error.
    EXPECT_FALSE(sfs::exists(v / "dist"));
    const Value status = call("/workspace/status", ws.root()).json();
    // The reopen comes before the preview start, so a 400 here still leaves a usable workspace,
    // only without a preview.
    EXPECT_TRUE(status.find("data")->find("ready")->as_bool());
    EXPECT_FALSE(status.find("data")->find("previewActive")->as_bool());
    EXPECT_NE(workspace_log().find("ERROR preview: "), std::string::npos) << workspace_log();
}

// In process: the reset cancels the workspace's export job before it deletes anything.
TEST(WorkspaceResetExport, TheRunningExportOfTheWorkspaceIsCancelled) {
    base::async::Runtime io{{.io_threads = 2, .blocking_threads = 2, .name = "reset-export-test"}};
    TempWorkspace ws;
    write_at(ws.root() / "__vantle/vantle.yaml", "config: {}\n");
    write_at(ws.root() / "__vantle/quillo/quillo.json", R"({"preview":{"theme":"mine"}})");
    write_at(ws.root() / "__vantle/theme/mine/package.json", "{}");
    vnkn_serve::workspace::WorkspaceManager manager({io, {}, {}, {}});
    // There are two results here: the join's own, and inside it, reached with `*`, that of the
    // open.
    ASSERT_TRUE(*io.spawn(manager.open(ws.root().string())).join());
    // Takes the export slot for this folder as a running export would, and keeps the flag that the
    // reset is expected to set.
    auto job = vnkn_serve::task_cancel::try_begin("export", ws.root().string());
    ASSERT_TRUE(job);

    auto reset = io.spawn(manager.reset_workspace(ws.root().string())).join();
    // Checks only that the task was joined; the reset's own result inside it is not examined.
    ASSERT_TRUE(reset);
    EXPECT_TRUE((*job)->load());
    // The slot can be taken again although the test never ended the first job, so the reset must
    // have released it. This call takes it anew, hence the `end` that follows.
    EXPECT_TRUE(vnkn_serve::task_cancel::try_begin("export", ws.root().string()));
    vnkn_serve::task_cancel::end("export", ws.root().string());
}

}  // namespace

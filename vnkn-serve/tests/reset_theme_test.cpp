// The reinstall of a workspace's configured theme, with the built-in theme and no asset CDN.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/async/runtime.hpp"
#include "workspace/reset.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempWorkspace;
using vnkn_serve::workspace::WorkspaceResult;

// Runs the theme reinstall on a temporary workspace and checks what it leaves on disk or the error
// it returns. Each test lays out files with `write`, calls `reinstall`, which blocks until the
// task ends, and then inspects the result. The runtime belongs to the fixture, so each test gets a
// new one.
class ThemeReinstall : public ::testing::Test {
protected:
    WorkspaceResult<void> reinstall(const fs::path& work_dir) {
        auto joined = runtime.spawn(vnkn_serve::workspace::reset::reinstall_configured_theme(runtime, {}, work_dir)).join();
        EXPECT_TRUE(joined);
        // There are two layers of result: `joined` tells whether the task itself completed, and
        // the value inside it is the reinstall's own outcome.
        return joined ? std::move(*joined) : WorkspaceResult<void>{};
    }
    static void write(const fs::path& file, std::string_view text) {
        // An ofstream does not create missing folders, so the parents are made first.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    base::async::Runtime runtime{{.io_threads = 1, .blocking_threads = 2}};
};

TEST_F(ThemeReinstall, PutsTheConfiguredThemeBackAndMakesTheMissingExtensionFolders) {
    TempWorkspace ws;
    const fs::path extend = ws.root() / "__vantle/extend";
    write(extend / "pages", "a file of that name stays");
    // This file must be gone afterwards, which shows that the theme folder is replaced and not
    // merely written over.
    write(ws.root() / "__vantle/theme/paper/stale.txt", "replaced");

    ASSERT_TRUE(reinstall(ws.root()));
    EXPECT_TRUE(fs::is_regular_file(ws.root() / "__vantle/theme/paper/vantle-theme.yaml"));
    EXPECT_FALSE(fs::exists(ws.root() / "__vantle/theme/paper/stale.txt"));
    for (const char* dir : {"templates", "assets", "dcard"}) EXPECT_TRUE(fs::is_directory(extend / dir)) << dir;
    EXPECT_TRUE(fs::is_regular_file(extend / "pages"));
}

TEST_F(ThemeReinstall, LeavesACustomThemeAndItsFoldersAlone) {
    TempWorkspace ws;
    // The configured name is padded with blanks, while the folder is plain `mine`.
    write(ws.root() / "__vantle/quillo/quillo.json", R"({"preview":{"theme":" mine "}})");
    write(ws.root() / "__vantle/theme/mine/package.json", "{}");

    ASSERT_TRUE(reinstall(ws.root()));
    EXPECT_FALSE(fs::exists(ws.root() / "__vantle/extend"));
    EXPECT_EQ(fs::directory_iterator(ws.root() / "__vantle/theme/mine")->path().filename(), "package.json");
}

TEST_F(ThemeReinstall, AnInstallThatFailsNamesTheTheme) {
    TempWorkspace ws;
    write(ws.root() / "__vantle/quillo/quillo.json", R"({"preview":{"theme":"blog"}})");

    auto done = reinstall(ws.root());
    // Stops here on success, since there would be no error to read below.
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, "workspace_reset");
    // The message must give both the theme's name and the underlying cause.
    EXPECT_TRUE(done.error().message.starts_with("reinstall theme `blog`: ")) << done.error().message;
    EXPECT_NE(done.error().message.find("asset CDN not configured"), std::string::npos) << done.error().message;
}

}  // namespace

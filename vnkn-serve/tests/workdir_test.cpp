// Work-dir resolution and initialisation, over HTTP on temporary folders.

#include <gtest/gtest.h>

#include "service_suite.hpp"
#include "workdir/init.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempWorkspace;

class Workdir : public test_support::ServiceSuite {
protected:
    test_support::Reply resolve(const std::string& path) const {
        return api().post("/workdir/resolve", Value::object({{"path", path}}));
    }
};

TEST_F(Workdir, ResolvesTheNearestWorkspace) {
    TempWorkspace ws;
    ws.write("notes/a.md", "a");
    ws.write("inner/__vantle/x", "");
    ws.write("inner/deep/b.md", "b");
    const std::string w = ws.str();

    auto file = resolve(w + "/notes/../notes/a.md");
    EXPECT_EQ(file.body, R"({"ok":true,"data":{"workDir":")" + w + R"(","openPath":")" + w +
                             R"(/notes/a.md","focusRel":"notes/a.md"}})");
    EXPECT_EQ(resolve(w).json()["data"]["focusRel"], Value(""));
    EXPECT_EQ(resolve(w + "/__vantle").json()["data"]["focusRel"], Value("__vantle"));
    auto nested = resolve(w + "/inner/deep/b.md");
    EXPECT_EQ(nested.json()["data"]["workDir"], Value(w + "/inner"));
    EXPECT_EQ(nested.json()["data"]["focusRel"], Value("deep/b.md"));

    TempWorkspace elsewhere(true);
    sfs::create_symlink(ws / "notes/a.md", elsewhere / "link.md");
    auto linked = resolve((elsewhere / "link.md").string());
    EXPECT_EQ(linked.json()["data"]["openPath"], Value(w + "/notes/a.md"));

    auto outside = resolve(elsewhere.str());
    EXPECT_EQ(outside.status, 400u);
    EXPECT_EQ(outside.body,
              R"({"ok":false,"error":{"code":"workdir_not_found","message":"no `__vantle` found walking up from )" +
                  elsewhere.str() + R"(","openPath":")" + elsewhere.str() + R"("}})");
    auto missing = resolve(w + "/nope//x.md");
    EXPECT_EQ(missing.status, 400u);
    const std::string expected =
        R"({"ok":false,"error":{"code":"path_invalid",)"
        R"x("message":"cannot resolve path: No such file or directory (os error 2)","openPath":")x" +
        w + R"(/nope/x.md"}})";
    EXPECT_EQ(missing.body, expected);
    EXPECT_EQ(resolve("").code(), "path_invalid");
}

TEST_F(Workdir, InitialisesTheLayout) {
    TempWorkspace ws(true);
    auto r = api().post("/workdir/init", Value::object({{"workDir", ws.str()}}));
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(sfs::file_size(ws / "__vantle/vantle.yaml"), 0u);
    EXPECT_EQ(ws.read("__vantle/.gitignore"), "# Vantle runtime artifacts\ncache/\ndist/\n**/node_modules/\n.dist/\n");
    for (const char* d : {"__vantle/cache", "__vantle/theme", "__vantle/extend/templates", "__vantle/extend/assets",
                          "__vantle/extend/pages", "__vantle/extend/dcard"})
        EXPECT_TRUE(sfs::is_directory(ws / d)) << d;

    auto log = api().get("/workspace/log/snapshot");
    for (const char* line : {"session started", "init work-dir", "init complete", "session ended"})
        EXPECT_NE(log.body.find(line), std::string::npos) << line << "\n" << log.body;

    // Again, over existing files: nothing is overwritten.
    ws.write("__vantle/vantle.yaml", "title: mine\n");
    ws.write("__vantle/.gitignore", "custom\n");
    sfs::remove_all(ws / "__vantle/extend");
    EXPECT_EQ(api().post("/workdir/init", Value::array({ws.str(), nullptr})).body, R"({"ok":true})");
    EXPECT_EQ(ws.read("__vantle/vantle.yaml"), "title: mine\n");
    EXPECT_EQ(ws.read("__vantle/.gitignore"), "custom\n");
    EXPECT_TRUE(sfs::is_directory(ws / "__vantle/extend/dcard"));
}

TEST_F(Workdir, InitRefusals) {
    TempWorkspace parent(true);
    const std::string missing = (parent / "absent").string();
    auto r = api().post("/workdir/init", Value::object({{"workDir", missing}}));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"workdir_init","message":"work directory not found: )" + missing +
                          R"(; create the directory first, then run `vantle-publish init`"}})");
    EXPECT_FALSE(sfs::exists(parent / "absent"));

    TempWorkspace folder_config(true);
    folder_config.mkdir("__vantle/vantle.yaml");
    EXPECT_EQ(api().post("/workdir/init", Value::object({{"workDir", folder_config.str()}})).message(),
              "target is not a file: " + (folder_config / "__vantle/vantle.yaml").string());

    TempWorkspace file_theme(true);
    file_theme.write("__vantle/vantle.yaml");
    file_theme.write("__vantle/theme", "x");
    EXPECT_EQ(api().post("/workdir/init", Value::object({{"workDir", file_theme.str()}})).message(),
              "target is not the directory: " + (file_theme / "__vantle/theme").string());

    TempWorkspace blocked(true);
    blocked.write("__vantle/vantle.yaml");
    blocked.write("__vantle/cache", "a file where the folder goes");
    EXPECT_EQ(api().post("/workdir/init", Value::object({{"workDir", blocked.str()}})).message(),
              "create __vantle/cache directory failed: failed to create directory `" +
                  (blocked / "__vantle/cache").string() + "`: File exists (os error 17)");

    const std::string data = "Failed to deserialize the JSON body into the target type: ";
    EXPECT_EQ(api().post("/workdir/init", Value::array({"w"})).body,
              data + "invalid length 1, expected struct WorkdirInitForm with 2 elements at line 1 column 5");
    EXPECT_EQ(api().post_text("/workdir/resolve", "{}").body, data + "missing field `path` at line 1 column 2");
}

TEST(WorkdirLayout, GitignoreIsWrittenOnlyWhenMissing) {
    TempWorkspace ws;
    ASSERT_TRUE(vnkn_serve::workdir::init::write_vantle_gitignore(ws / "__vantle"));
    ws.write("__vantle/.gitignore", "mine");
    ASSERT_TRUE(vnkn_serve::workdir::init::write_vantle_gitignore(ws / "__vantle"));
    EXPECT_EQ(ws.read("__vantle/.gitignore"), "mine");
    auto failed = vnkn_serve::workdir::init::write_vantle_gitignore(ws / "no/such/folder");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "create __vantle/.gitignore failed");
}

}  // namespace

// Work-dir resolution and initialisation, over HTTP on temporary folders.

#include <gtest/gtest.h>

#include <algorithm>

#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"
#include "workdir/init.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempWorkspace;

// The service takes its themes from a loopback asset CDN; every other address goes to a proxy
// that answers nothing, so a request that would leave loopback shows there.
class Workdir : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        cdn = new theme_test::Cdn;
        elsewhere = new theme_test::Cdn;
        packages = new test_support::TempDir("quillo-packages");
        publish("paper", "1.0.0");
        const std::string proxy = elsewhere->base();
        start({"QUILLO_ASSET_CDN_PRIMARY=" + cdn->base(), "http_proxy=" + proxy, "https_proxy=" + proxy,
               "all_proxy=" + proxy, "no_proxy=127.0.0.1"});
    }
    static void TearDownTestSuite() {
        // The service goes first, then the folders and CDNs it was using.
        ServiceSuite::TearDownTestSuite();
        delete packages;
        delete elsewhere;
        delete cdn;
    }
    // Runs after each test, so a request that left loopback fails the suite even when the reply
    // looked right.
    void TearDown() override { EXPECT_EQ(elsewhere->targets(), std::vector<std::string>{}); }

    // The theme `name` at `version` as the registry's latest, its package on the CDN.
    static void publish(const std::string& name, const std::string& version) {
        // The archive is named by version, while its address on the CDN is not. Publishing another
        // version therefore replaces what the CDN serves, and publishing the old one again
        // restores it.
        const sfs::path file = packages->path() / (name + "-" + version + ".zip");
        theme_test::write_archive(file, {{"vantle-theme.yaml", theme_test::theme_yaml(name, version)},
                                         {"templates/post.html", "<main>{{ post.title }}</main>"}});
        const std::string package = "/pkg/" + name + ".zip";
        cdn->put(package, test_support::TempDir::slurp(file));
        // The package is put on the CDN before the entry that names it, so the registry never
        // points at an address without a reply.
        cdn->put("/themes/vantle/" + name + "/latest.json",
                 R"({"name":")" + name + R"(","owner":"vantle","version":")" + version + R"(","download_urls":[")" +
                     cdn->url(package) + R"("]})");
    }
    test_support::Reply resolve(const std::string& path) const {
        return api().post("/workdir/resolve", Value::object({{"path", path}}));
    }
    // Sends no theme, which makes the service install its default, `paper`.
    static test_support::Reply init(const TempWorkspace& ws) {
        return api().post("/workdir/init", Value::object({{"workDir", ws.str()}}));
    }

    // Shared by the whole suite: a test that changes the `paper` entry has to publish 1.0.0 again
    // before it ends, or later tests will see its change.
    static inline theme_test::Cdn* cdn = nullptr;
    static inline theme_test::Cdn* elsewhere = nullptr;
    static inline test_support::TempDir* packages = nullptr;
};

// The entries below a folder, "/" after folders, sorted.
std::vector<std::string> tree(const sfs::path& dir) {
    std::vector<std::string> out;
    // A folder gets a trailing slash, so a file and a folder of the same name do not compare
    // equal.
    for (const auto& e : sfs::recursive_directory_iterator(dir))
        out.push_back(sfs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    // The iterator gives entries in no fixed order, and the callers compare whole vectors.
    std::sort(out.begin(), out.end());
    return out;
}

// The path is made canonical first and then walked upwards until a folder holding `__vantle` is
// found. `focusRel` is the path relative to that folder.
TEST_F(Workdir, ResolvesTheNearestWorkspace) {
    TempWorkspace ws;
    ws.write("notes/a.md", "a");
    // Makes `inner` a workspace of its own inside the outer one, so the walk has two candidates.
    ws.write("inner/__vantle/x", "");
    ws.write("inner/deep/b.md", "b");
    const std::string w = ws.str();

    // The `..` is gone from both paths in the reply: `notes/../notes/a.md` comes back as
    // `notes/a.md`.
    auto file = resolve(w + "/notes/../notes/a.md");
    EXPECT_EQ(file.body, R"({"ok":true,"data":{"workDir":")" + w + R"(","openPath":")" + w +
                             R"(/notes/a.md","focusRel":"notes/a.md"}})");
    EXPECT_EQ(resolve(w).json()["data"]["focusRel"], Value(""));
    // Asking for the `__vantle` folder itself gives the workspace around it, with the folder as
    // the focus.
    EXPECT_EQ(resolve(w + "/__vantle").json()["data"]["focusRel"], Value("__vantle"));
    // The nearest workspace wins: the walk stops at `inner`, so the focus is `deep/b.md` and not
    // `inner/deep/b.md`.
    auto nested = resolve(w + "/inner/deep/b.md");
    EXPECT_EQ(nested.json()["data"]["workDir"], Value(w + "/inner"));
    EXPECT_EQ(nested.json()["data"]["focusRel"], Value("deep/b.md"));

    // Made with `true`, the workspace has no `__vantle` folder, which the error further down
    // relies on. The link therefore resolves only if it is followed before the walk up starts.
    TempWorkspace elsewhere(true);
    sfs::create_symlink(ws / "notes/a.md", elsewhere / "link.md");
    auto linked = resolve((elsewhere / "link.md").string());
    EXPECT_EQ(linked.json()["data"]["openPath"], Value(w + "/notes/a.md"));

    auto outside = resolve(elsewhere.str());
    EXPECT_EQ(outside.status, 400u);
    // The error carries `openPath` beside the message, so the caller still learns which path was
    // tried.
    EXPECT_EQ(outside.body,
              R"({"ok":false,"error":{"code":"workdir_not_found","message":"no `__vantle` found walking up from )" +
                  elsewhere.str() + R"(","openPath":")" + elsewhere.str() + R"("}})");
    // A path that does not exist cannot be made canonical, yet its double slash is still collapsed
    // in the reported `openPath`.
    auto missing = resolve(w + "/nope//x.md");
    EXPECT_EQ(missing.status, 400u);
    const std::string expected =
        R"({"ok":false,"error":{"code":"path_invalid",)"
        R"x("message":"cannot resolve path: No such file or directory (os error 2)","openPath":")x" +
        w + R"(/nope/x.md"}})";
    EXPECT_EQ(missing.body, expected);
    EXPECT_EQ(resolve("").code(), "path_invalid");
}

TEST_F(Workdir, InitialisesTheLayoutAndInstallsPaper) {
    TempWorkspace ws(true);
    auto r = init(ws);
    EXPECT_EQ(r.body, R"({"ok":true})");
    // The config is created as an empty file.
    EXPECT_EQ(sfs::file_size(ws / "__vantle/vantle.yaml"), 0u);
    EXPECT_EQ(ws.read("__vantle/.gitignore"), "# Vantle runtime artifacts\ncache/\ndist/\n**/node_modules/\n.dist/\n");
    for (const char* d : {"__vantle/cache", "__vantle/theme", "__vantle/extend/templates", "__vantle/extend/assets",
                          "__vantle/extend/pages", "__vantle/extend/dcard"})
        EXPECT_TRUE(sfs::is_directory(ws / d)) << d;
    // Exactly the two files of the published archive and their folders, so nothing is left behind
    // from the download or the unpacking.
    EXPECT_EQ(tree(ws / "__vantle/theme"),
              (std::vector<std::string>{"paper/", "paper/templates/", "paper/templates/post.html",
                                        "paper/vantle-theme.yaml"}));
    // This matches the yaml that `publish` generated, which shows that the theme came from the CDN
    // and not from the copy built into the service.
    EXPECT_EQ(ws.read("__vantle/theme/paper/vantle-theme.yaml"), theme_test::theme_yaml("paper", "1.0.0"));

    auto log = api().get("/workspace/log/snapshot");
    // Each text only has to appear somewhere in the snapshot; their order is not checked.
    for (const std::string& line : std::vector<std::string>{
             "session started", "init work-dir", "Using work directory: " + ws.str(), "theme install",
             "install theme `paper@1.0.0` success", "init complete", "session ended"})
        EXPECT_NE(log.body.find(line), std::string::npos) << line << "\n" << log.body;

    // Again, over existing files: nothing is overwritten, and the installed theme is refused.
    ws.write("__vantle/vantle.yaml", "title: mine\n");
    ws.write("__vantle/.gitignore", "custom\n");
    // Removed so that the second run has a part of the layout to restore.
    sfs::remove_all(ws / "__vantle/extend");
    // A newer version is offered, so an installed theme that was overwritten would show in its
    // yaml.
    publish("paper", "2.0.0");
    // The form is also accepted as an array in field order: the work dir, then the theme, where
    // null means the default.
    auto again = api().post("/workdir/init", Value::array({ws.str(), nullptr}));
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(again.body, R"({"ok":false,"error":{"code":"workdir_init","message":"theme already exists: )" + ws.str() +
                              R"(/__vantle/theme/paper, use force to override"}})");
    // Puts the shared registry back for the other tests; the checks below only read the workspace.
    publish("paper", "1.0.0");
    EXPECT_EQ(ws.read("__vantle/vantle.yaml"), "title: mine\n");
    EXPECT_EQ(ws.read("__vantle/.gitignore"), "custom\n");
    // The layout is completed before the theme step refuses, so the folder is back even though the
    // reply was an error.
    EXPECT_TRUE(sfs::is_directory(ws / "__vantle/extend/dcard"));
    EXPECT_EQ(ws.read("__vantle/theme/paper/vantle-theme.yaml"), theme_test::theme_yaml("paper", "1.0.0"));
}

TEST_F(Workdir, AFailedThemeInstallLeavesTheThemesFolderAsItWas) {
    TempWorkspace ws(true);
    ws.write("__vantle/vantle.yaml");
    // An unrelated theme is already installed, so the comparison also covers damage to neighbours.
    ws.write("__vantle/theme/blog/vantle-theme.yaml", "name: blog\n");
    const auto before = tree(ws / "__vantle/theme");
    // The registry entry for `broken` is fine and only its package fails, so the install gets as
    // far as the download. `absent` has no entry at all and stops one step earlier.
    cdn->put("/pkg/broken.zip", base::http::TestReply{.status = 500, .body = "oops"});
    cdn->put("/themes/vantle/broken/latest.json",
             R"({"name":"broken","owner":"vantle","version":"1.0.0","download_urls":[")" + cdn->url("/pkg/broken.zip") +
                 R"("]})");
    struct Case {
        std::string theme;
        std::string message;
    } cases[] = {
        {"broken", "download theme package failed: "},
        {"absent", "fetch latest.json failed"},
    };
    for (const auto& c : cases) {
        auto r = api().post("/workdir/init", Value::object({{"workDir", ws.str()}, {"theme", c.theme}}));
        EXPECT_EQ(r.status, 400u) << c.theme;
        EXPECT_EQ(r.code(), "workdir_init") << c.theme;
        // A search from the end limited to position 0 is a test for a prefix; the rest of the
        // message is left open.
        EXPECT_EQ(r.message().rfind(c.message, 0), 0u) << r.message();
        // Listing the whole folder also catches a partly unpacked theme or a leftover temporary
        // entry.
        EXPECT_EQ(tree(ws / "__vantle/theme"), before) << c.theme;
    }
}

TEST_F(Workdir, AFailingRegistryGivesTheBuiltInPaper) {
    TempWorkspace ws(true);
    // Only the registry entry fails; the package from the suite's set-up is still on the CDN but
    // is not reached.
    cdn->put("/themes/vantle/paper/latest.json", base::http::TestReply{.status = 500, .body = "down"});
    auto r = init(ws);
    // Restored right after the call, before any check, so that later tests get a working registry
    // whatever happens below.
    publish("paper", "1.0.0");
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_NE(ws.read("__vantle/theme/paper/vantle-theme.yaml").find("name: paper\n"), std::string::npos);
    // The published archive has no `templates/index.html` and no `assets`, so these files can only
    // come from the built-in copy.
    EXPECT_TRUE(sfs::is_regular_file(ws / "__vantle/theme/paper/templates/index.html"));
    EXPECT_TRUE(sfs::is_regular_file(ws / "__vantle/theme/paper/assets/paper.css"));
    // The reply is a plain success, so the log is where the registry failure can be seen.
    auto log = api().get("/workspace/log/snapshot");
    for (const std::string& line : std::vector<std::string>{
             "theme registry failed, installing the built-in theme paper: ", "status 500", "init complete"})
        EXPECT_NE(log.body.find(line), std::string::npos) << line << "\n" << log.body;
}

// With no asset CDN base set the default theme is the service's own copy, and nothing is asked of
// any other address (every one but loopback goes to a proxy that records it).
TEST(WorkdirInit, WithoutAnAssetCdnPaperIsTheBuiltInCopy) {
    theme_test::Cdn elsewhere;
    const std::string proxy = elsewhere.base();
    // No CDN base is passed. The proxy settings send any request beyond loopback to `elsewhere`,
    // where the last check would find it.
    test_support::ServerProcess server(
        {"http_proxy=" + proxy, "https_proxy=" + proxy, "all_proxy=" + proxy, "no_proxy=127.0.0.1"});
    TempWorkspace ws(true);
    auto r = test_support::Api(server.port()).post("/workdir/init", Value::object({{"workDir", ws.str()}}));
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_NE(ws.read("__vantle/theme/paper/vantle-theme.yaml").find("name: paper\n"), std::string::npos);
    for (const char* file : {"templates/post.html", "templates/index.html", "templates/i18n/zh_CN.i18n.md"})
        EXPECT_TRUE(sfs::is_regular_file(ws / "__vantle/theme/paper" / file)) << file;
    EXPECT_EQ(elsewhere.targets(), std::vector<std::string>{});
}

// Only `paper` has a built-in copy to fall back on; another theme cannot be installed without a
// CDN, and the error names the settings to fill in.
TEST(WorkdirInit, WithoutAnAssetCdnTheInstallNamesTheSettings) {
    test_support::ServerProcess server;
    TempWorkspace ws(true);
    auto r = test_support::Api(server.port())
                 .post("/workdir/init", Value::object({{"workDir", ws.str()}, {"theme", "blog"}}));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"workdir_init","message":"asset CDN not configured: )"
                      R"(QUILLO_ASSET_CDN_PRIMARY and QUILLO_ASSET_CDN_FALLBACK are empty"}})");
    // The layout is in place although the install failed, and the themes folder exists but holds
    // nothing.
    EXPECT_TRUE(sfs::is_directory(ws / "__vantle/extend/dcard"));
    EXPECT_TRUE(sfs::is_empty(ws / "__vantle/theme"));
}

TEST_F(Workdir, InitRefusals) {
    TempWorkspace parent(true);
    const std::string missing = (parent / "absent").string();
    auto r = api().post("/workdir/init", Value::object({{"workDir", missing}}));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"workdir_init","message":"work directory not found: )" + missing +
                          R"(; create the directory first, then run `vantle-publish init`"}})");
    // The refusal must not create the folder it complains about.
    EXPECT_FALSE(sfs::exists(parent / "absent"));

    TempWorkspace folder_config(true);
    // A folder stands where the config file belongs.
    folder_config.mkdir("__vantle/vantle.yaml");
    EXPECT_EQ(api().post("/workdir/init", Value::object({{"workDir", folder_config.str()}})).message(),
              "target is not a file: " + (folder_config / "__vantle/vantle.yaml").string());

    TempWorkspace file_theme(true);
    file_theme.write("__vantle/vantle.yaml");
    // A plain file stands where the themes folder belongs.
    file_theme.write("__vantle/theme", "x");
    EXPECT_EQ(api().post("/workdir/init", Value::object({{"workDir", file_theme.str()}})).message(),
              "target is not the directory: " + (file_theme / "__vantle/theme").string());

    TempWorkspace blocked(true);
    blocked.write("__vantle/vantle.yaml");
    // Here creating the folder itself fails, so the message joins the step, the path and the
    // system's own error.
    blocked.write("__vantle/cache", "a file where the folder goes");
    EXPECT_EQ(api().post("/workdir/init", Value::object({{"workDir", blocked.str()}})).message(),
              "create __vantle/cache directory failed: failed to create directory `" +
                  (blocked / "__vantle/cache").string() + "`: File exists (os error 17)");

    // A body that does not fit the form is refused before any init or look-up, with plain text
    // instead of the usual JSON error. The column is where parsing ended: 5 for `["w"]` and 2 for
    // `{}`.
    const std::string data = "Failed to deserialize the JSON body into the target type: ";
    EXPECT_EQ(api().post("/workdir/init", Value::array({"w"})).body,
              data + "invalid length 1, expected struct WorkdirInitForm with 2 elements at line 1 column 5");
    EXPECT_EQ(api().post_text("/workdir/resolve", "{}").body, data + "missing field `path` at line 1 column 2");
}

// Calls the function directly, without a service. An existing file counts as success and keeps its
// content.
TEST(WorkdirLayout, GitignoreIsWrittenOnlyWhenMissing) {
    TempWorkspace ws;
    ASSERT_TRUE(vantle_publish::theme::write_vantle_gitignore(ws / "__vantle"));
    ws.write("__vantle/.gitignore", "mine");
    ASSERT_TRUE(vantle_publish::theme::write_vantle_gitignore(ws / "__vantle"));
    EXPECT_EQ(ws.read("__vantle/.gitignore"), "mine");
    // The parent folders are not created on the way, so a missing one comes back as an error
    // value.
    auto failed = vantle_publish::theme::write_vantle_gitignore(ws / "no/such/folder");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "create __vantle/.gitignore failed");
}

}  // namespace

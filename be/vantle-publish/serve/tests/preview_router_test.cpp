// The preview router over a real workspace, made ready as a preview start does, on a loopback
// server.

#include <gtest/gtest.h>

#include <fstream>

#include "base/http/server.hpp"
#include "serve/preview_ready.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/serve/site_server.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace vantle_publish::serve {
namespace {

namespace fs = std::filesystem;
using publish_runtime::PublishRuntime;
using test_support::RawResponse;

// A site with the theme `t` and a file "who.txt" in each asset folder that names the folder.
class PreviewRouter : public ::testing::Test {
protected:
    PreviewRouter() {
        vpc_test::log_lines().clear();
        dir_.write("__vantle/vantle.yaml", "config: {}\n");
        dir_.write("__vantle/theme/t/vantle-theme.yaml", "name: t\nversion: 1.0.0\nrepository: r\n");
        dir_.write("__vantle/theme/t/templates/index.html", "index of {{ base_url() }}");
        dir_.write("__vantle/theme/t/assets/who.txt", "theme assets");
        dir_.write("__vantle/theme/t/assets/app.JS", "export {};");
        dir_.write("__vantle/theme/t/assets/LICENSE", "licence");
        dir_.write("__vantle/theme/t/dist/assets/who.txt", "theme dist assets");
        dir_.write("__vantle/extend/assets/who.txt", "extend assets");
        args_.work_dir = dir_.str();
    }
    ~PreviewRouter() override {
        if (server_) server_->stop(std::chrono::milliseconds(0), [] {});
    }

    fs::path theme() const { return dir_ / "__vantle/theme/t"; }

    // The dist assets folder of the settings, with its own "who.txt".
    fs::path write_dist_assets() const {
        auto folder = args_.get_assets_dist_dir();
        EXPECT_TRUE(folder) << folder.error().display_chain();
        fs::create_directories(*folder);
        std::ofstream(*folder / "who.txt") << "dist assets";
        std::ofstream(*folder / "only-dist.txt") << "only in dist";
        return *folder;
    }

    // The runtime of the settings, loaded as a preview start loads it.
    std::shared_ptr<PublishRuntime> ready_runtime() {
        auto runtime = PublishRuntime::from_filesystem(args_);
        EXPECT_TRUE(runtime) << runtime.error().display_chain();
        if (!runtime) return nullptr;
        auto loaded = io_.spawn(cold_reload_preview_runtime(io_, *runtime)).join();
        EXPECT_TRUE(loaded && *loaded) << (loaded ? loaded->error().display_chain() : loaded.error().display_chain());
        return *runtime;
    }

    void serve() {
        write_dist_assets();
        auto router = build_preview_router(ready_runtime(), args_, io_);
        ASSERT_TRUE(router) << router.error().display_chain();
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, *router, {.event_loops = 1});
        ASSERT_TRUE(bound) << bound.error().message();
        server_ = std::move(*bound);
        server_->start();
    }

    RawResponse get(std::string_view target) {
        test_support::RawClient client(server_->local_address().port);
        client.send(test_support::request("GET", target));
        auto r = client.read_response();
        EXPECT_TRUE(r) << target;
        return r ? *r : RawResponse{};
    }

    test_support::TempDir dir_{"preview-router"};
    ServeArgs args_;
    base::async::Runtime io_{{.io_threads = 2, .blocking_threads = 4, .name = "router-test"}};
    std::unique_ptr<base::http::Server> server_;
};

// Which folder answers "who.txt": the extend assets, then the theme's dist/assets in development
// mode only, then the theme's assets; the dist assets hold what no other folder has.
TEST_F(PreviewRouter, FolderPrecedence) {
    struct Case {
        const char* what;
        bool dev;
        bool extend;
        const char* answer;
        std::size_t folders;
    };
    const Case cases[] = {
        {"extend wins", false, true, "extend assets", 3},
        {"development mode", true, false, "theme dist assets", 3},
        {"development mode and extend", true, true, "extend assets", 4},
        {"theme assets", false, false, "theme assets", 2},
    };
    for (const Case& c : cases) {
        vpc_test::log_lines().clear();
        args_.theme_dev = c.dev;
        if (!c.extend) fs::remove_all(dir_ / "__vantle/extend/assets");
        if (c.extend) dir_.write("__vantle/extend/assets/who.txt", "extend assets");
        serve();
        EXPECT_EQ(get("/assets/who.txt").body, c.answer) << c.what;
        EXPECT_EQ(get("/assets/only-dist.txt").body, "only in dist") << c.what;
        const auto folders = vpc_test::log_lines().starting_with("vantle_publish::static_dirs|INFO|static dir ");
        ASSERT_EQ(folders.size(), c.folders) << c.what;
        const std::string dist = write_dist_assets().string();
        EXPECT_EQ(folders.front(), "vantle_publish::static_dirs|INFO|static dir [priority=0]: " + dist) << c.what;
        EXPECT_EQ(folders[1],
                  "vantle_publish::static_dirs|INFO|static dir [priority=1]: " + (theme() / "assets").string())
            << c.what;
        EXPECT_EQ(vpc_test::log_lines().starting_with("vantle_publish::serve|INFO|assets dir: " + dist).size(), 1u);
        server_->stop(std::chrono::milliseconds(0), [] {});
        server_.reset();
    }
}

// Assets sit under the base path's "/assets"; a prefix of nothing but "/" counts as none.
TEST_F(PreviewRouter, AssetMounts) {
    struct Case {
        const char* prefix;
        const char* asset;
        const char* elsewhere;  // a path the asset mount does not take
    };
    const Case cases[] = {{"", "/assets/who.txt", "/docs/assets/who.txt"},
                          {"docs/", "/docs/assets/who.txt", "/assets/who.txt"},
                          {"/docs", "/docs/assets/who.txt", "/assets/who.txt"},
                          {"//", "/assets/who.txt", "//assets/who.txt"}};
    for (const Case& c : cases) {
        args_.base_prefix = c.prefix;
        serve();
        const RawResponse asset = get(c.asset);
        EXPECT_EQ(asset.status, 200u) << c.prefix;
        EXPECT_EQ(asset.body, "extend assets") << c.prefix;
        EXPECT_NE(get(c.elsewhere).body, "extend assets") << c.prefix;
        server_->stop(std::chrono::milliseconds(0), [] {});
        server_.reset();
    }
}

// The mount root is the folders' index, as a folder below it is.
TEST_F(PreviewRouter, MountRootIsTheFoldersIndex) {
    dir_.write("__vantle/theme/t/assets/index.html", "assets index");
    dir_.write("__vantle/theme/t/assets/sub/index.html", "sub index");
    fs::remove_all(dir_ / "__vantle/extend/assets");
    for (const char* prefix : {"", "docs"}) {
        args_.base_prefix = prefix;
        serve();
        const std::string mount = std::string(*prefix ? "/docs" : "") + "/assets/";
        for (const auto& [target, body] : {std::pair{mount, "assets index"}, std::pair{mount + "sub/", "sub index"}}) {
            const RawResponse r = get(target);
            EXPECT_EQ(r.status, 200u) << target;
            EXPECT_EQ(r.body, body) << target;
            EXPECT_EQ(r.headers.at("content-type"), "text/html") << target;
        }
        server_->stop(std::chrono::milliseconds(0), [] {});
        server_.reset();
    }
}

TEST_F(PreviewRouter, ContentTypeCorrection) {
    serve();
    struct Case {
        const char* target;
        unsigned status;
        std::optional<std::string> type;
    };
    const Case cases[] = {
        {"/assets/app.JS", 200, "text/javascript"},
        {"/assets/who.txt", 200, "text/plain"},
        {"/assets/LICENSE", 200, "application/octet-stream"},
        // A miss without a type gets the type of its path; a folder path keeps none.
        {"/assets/missing.css", 404, "text/css"},
        {"/assets/nothing/", 404, std::nullopt},
    };
    for (const Case& c : cases) {
        const RawResponse r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.has("content-type") ? std::optional(r.headers.at("content-type")) : std::nullopt, c.type)
            << c.target;
    }
    EXPECT_EQ(vpc_test::log_lines().starting_with("vantle_publish::serve|WARN|detect mime failed: ").size(), 1u);
    EXPECT_EQ(
        vpc_test::log_lines()
            .starting_with("vantle_publish::serve|WARN|detect mime failed: " + (theme() / "assets/LICENSE").string())
            .size(),
        1u);
}

// Pages carry the language cookie; what no route takes is answered without it.
TEST_F(PreviewRouter, FallbackOutsideTheLanguageLayer) {
    args_.base_prefix = "docs";
    serve();
    RawResponse page = get("/docs/?_lang=fr");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.body, "index of /docs");
    EXPECT_EQ(page.headers["set-cookie"].rfind("__lang=fr", 0), 0u);

    const RawResponse other = get("/elsewhere?_lang=fr");
    EXPECT_EQ(other.status, 404u);
    EXPECT_EQ(other.body, "Not Found: /elsewhere?_lang=fr");
    EXPECT_FALSE(other.has("set-cookie"));
    const RawResponse root = get("/");
    EXPECT_EQ(root.status, 307u);
    EXPECT_EQ(root.headers.at("location"), "/docs/index.html");
    EXPECT_EQ(get("/__vantle/state/ping").body, "PONG");
}

// A theme without a render script answers a page it has no template for as missing, with the text
// of the render's failure.
TEST_F(PreviewRouter, MissingPageIsNotFound) {
    serve();
    const RawResponse r = get("/no-such-page.html");
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body.rfind("js render not initialize\n", 0), 0u) << r.body;
    EXPECT_EQ(get("/index.html").status, 200u);
}

TEST_F(PreviewRouter, SettingsErrorBuildsNothing) {
    auto runtime = PublishRuntime::from_filesystem(args_);
    ASSERT_TRUE(runtime);
    fs::remove_all(theme());
    auto router = build_preview_router(*runtime, args_, io_);
    ASSERT_FALSE(router);
    EXPECT_EQ(router.error().display_chain(), "theme not found");
    EXPECT_TRUE(vpc_test::log_lines().starting_with("vantle_publish::static_dirs|").empty());
}

}  // namespace
}  // namespace vantle_publish::serve

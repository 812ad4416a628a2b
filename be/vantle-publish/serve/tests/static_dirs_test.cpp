/*
 * Checks which folder answers when several static folders are stacked, how a MIME type is inferred
 * from a path, and when a response's content type is replaced. The folder tests write real files
 * to a temporary folder, mount the chain on a loopback server and read raw responses, so routing
 * and headers are covered along with the lookup. The other two tests call their functions
 * directly. Log lines come from one store for the whole process, so a test that checks them clears
 * it first.
 */
#include "static_dirs/static_dirs.hpp"

#include <gtest/gtest.h>

#include "base/http/server.hpp"
#include "serve/content_type.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace vantle_publish {
namespace {

namespace http = base::http;

// The chain mounted under "/assets" on a loopback server.
class StaticDirsTest : public ::testing::Test {
protected:
    // Has to run before get(), which reads the port from `server_`. Port 0 lets the system choose
    // a free one, so parallel runs do not collide.
    void serve(std::vector<std::filesystem::path> dirs) {
        auto chain = std::make_shared<http::SiteRouter>(static_dirs::StaticDirs(std::move(dirs)).into_router());
        http::SiteRouter router;
        router.get("/assets/{*path}", chain);
        auto bound = http::Server::bind({"127.0.0.1", 0, false}, std::make_shared<http::SiteRouter>(std::move(router)),
                                        {.event_loops = 1});
        ASSERT_TRUE(bound) << bound.error().message();
        server_ = std::move(*bound);
        server_->start();
    }
    // Opens a new connection for each request. A missing response fails the test but still yields
    // a default one, so the caller's comparisons can go on.
    test_support::RawResponse get(std::string_view target) {
        test_support::RawClient client(server_->local_address().port);
        client.send(test_support::request("GET", target));
        auto r = client.read_response();
        EXPECT_TRUE(r) << target;
        return r ? *r : test_support::RawResponse{};
    }

    // Declared before the server, so it is destroyed after it and the files outlast the serving.
    test_support::TempDir dir_{"static-dirs"};
    std::unique_ptr<http::Server> server_;
};

TEST_F(StaticDirsTest, LaterFoldersWin) {
    vpc_test::log_lines().clear();
    dir_.write("first/both.css", "first");
    dir_.write("first/only-first.txt", "first only");
    dir_.write("last/both.css", "last");
    dir_.write("last/sub/index.html", "last index");
    // The middle folder does not exist: it must not stop the others from answering, yet it still
    // takes number 1 in the log lines below.
    serve({dir_ / "first", dir_ / "absent", dir_ / "last"});

    struct Case {
        const char* target;
        unsigned status;
        const char* body;
    };
    // both.css is in the first and the last folder and the last one answers; only-first.txt falls
    // back to the first. A folder path ending in a slash gives its index.html.
    const Case cases[] = {{"/assets/both.css", 200, "last"},
                          {"/assets/only-first.txt", 200, "first only"},
                          {"/assets/sub/", 200, "last index"},
                          {"/assets/missing.css", 404, ""}};
    for (const Case& c : cases) {
        const auto r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
    EXPECT_EQ(get("/assets/sub").headers["location"], "/assets/sub/");

    const auto lines = vpc_test::log_lines().starting_with("vantle_publish::static_dirs|INFO|static dir ");
    const std::vector<std::string> expected = {
        "vantle_publish::static_dirs|INFO|static dir [priority=0]: " + (dir_ / "first").string(),
        "vantle_publish::static_dirs|INFO|static dir [priority=1]: " + (dir_ / "absent").string(),
        "vantle_publish::static_dirs|INFO|static dir [priority=2]: " + (dir_ / "last").string()};
    EXPECT_EQ(lines, expected);
}

TEST_F(StaticDirsTest, NoFoldersMissEverything) {
    serve({});
    EXPECT_EQ(get("/assets/a.css").status, 404);
    EXPECT_EQ(get("/assets/index.html").status, 404);
}

TEST(InferMime, ByLastExtension) {
    struct Case {
        const char* path;
        std::optional<std::string> type;
    };
    // Only the last extension counts (b.tar.gz is looked up as gz) and its case is ignored. A
    // leading dot, as in .hidden, starts no extension, and bytes that are not UTF-8 give no type.
    const Case cases[] = {
        {"a/b.tar.gz", "application/gzip"},  {"x.JS", "text/javascript"},         {"m.mjs", "application/javascript"},
        {"t.ts", "video/vnd.dlna.mpeg-tts"}, {"f.woff", "application/font-woff"}, {"dir.d/.hidden", std::nullopt},
        {"LICENSE", std::nullopt},           {"a.unknownext", std::nullopt},      {"a.\xff", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(serve::infer_mime_from_path(c.path), c.type) << c.path;
}

TEST(OverwriteContentType, OnlyMissingOrOctetStreamTypes) {
    vpc_test::log_lines().clear();
    const std::optional<std::filesystem::path> base = std::filesystem::path("/theme/assets");
    struct Case {
        std::optional<std::filesystem::path> base;
        const char* path;
        unsigned status;
        std::optional<std::string> type;      // of the answer given
        std::optional<std::string> expected;  // of the answer delivered
    };
    // A type is replaced if it is missing or exactly application/octet-stream; the parameter x=y
    // is enough to keep it. The status plays no part, as the 404 shows. Without a base folder or
    // an inferable type the answer stays as it was.
    const Case cases[] = {
        {base, "/js/app.JS", 200, "application/octet-stream", "text/javascript"},
        {base, "/a.css", 200, "text/css", "text/css"},
        {base, "/a.css", 200, "text/plain", "text/plain"},
        {base, "/a.css", 200, "application/octet-stream; x=y", "application/octet-stream; x=y"},
        {base, "/missing.css", 404, std::nullopt, "text/css"},
        {base, "/folder/", 200, "application/octet-stream", "application/octet-stream"},
        {base, "/LICENSE", 200, "application/octet-stream", "application/octet-stream"},
        {std::nullopt, "/js/app.JS", 200, "application/octet-stream", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        http::Response r = http::Response::empty(c.status);
        if (c.type) r.headers.set("content-type", *c.type);
        const http::Response out = serve::overwrite_content_type(c.base, c.path, std::move(r));
        const auto type = out.headers.get("content-type");
        EXPECT_EQ(type ? std::optional<std::string>(*type) : std::nullopt, c.expected) << c.path;
        EXPECT_EQ(out.status, c.status);
    }
    // Of the cases that keep octet-stream, only /LICENSE warns; /folder/ and the one without a
    // base stay silent. The path logged is the base joined with the request path.
    EXPECT_EQ(vpc_test::log_lines().starting_with("vantle_publish::serve|WARN|detect mime failed: ").size(), 1u);
    EXPECT_EQ(vpc_test::log_lines()
                  .starting_with("vantle_publish::serve|WARN|detect mime failed: /theme/assets/LICENSE")
                  .size(),
              1u);
}

}  // namespace
}  // namespace vantle_publish

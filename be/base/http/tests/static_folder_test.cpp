/*
 * Serves a temporary folder over a loopback server and checks the answers for files, index pages,
 * links, paths that lead outside, and other methods. The fixture builds the folder and server anew
 * for each test and mounts the same folder twice, so both a captured path and the whole request
 * path are tried. A miss handler answers 200 with the path, which tells a request passed on from
 * one refused with 404. The rules for redirect locations are tested on their own, without a
 * server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/http/redirect.hpp"
#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "base/http/static_folder.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::http::Request;
using base::http::Response;
using base::http::SiteRouter;

// The folder "site" beside a secret outside it; served at the root and under "/assets/" by a
// capture route, misses passing on to a fallback that names the path it got.
class StaticFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("secret.txt", "outside");
        dir_.write("site/a.css", "body{}");
        dir_.write("site/docs/index.html", "<p>docs</p>");
        dir_.write("site/index.html", "<p>home</p>");
        dir_.write("site/LICENSE", "text");
        dir_.write("site/big.bin", big_);
        dir_.write("site/real.txt", "inside");
        // This link leaves the served folder, so asking for it must count as a miss and not reveal
        // "outside".
        std::filesystem::create_symlink(dir_ / "secret.txt", dir_ / "site/out.txt");
        std::filesystem::create_symlink("real.txt", dir_ / "site/in.txt");

        // Both mounts share this handler. It gets the full path even from the capture route, so a
        // miss there reads "missed /assets/missing.css".
        auto miss = base::http::answer_with(
            [](const Request& r) { return Response::text(200, "missed " + std::string(r.head.path())); });
        SiteRouter router;
        router.get("/assets/{*path}", base::http::static_folder(dir_ / "site", miss));
        router.fallback(base::http::static_folder(dir_ / "site", miss));
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, std::make_shared<SiteRouter>(std::move(router)),
                                              {.event_loops = 1});
        // A fatal failure in SetUp() makes the framework skip the test body, so no test runs
        // without server_.
        ASSERT_TRUE(bound) << bound.error().message();
        server_ = std::move(*bound);
        server_->start();
    }

    test_support::RawResponse call(std::string_view method, std::string_view target) {
        test_support::RawClient client(server_->local_address().port);
        client.send(test_support::request(method, target));
        auto r = client.read_response(method == "HEAD");
        EXPECT_TRUE(r) << method << " " << target;
        return r ? *r : test_support::RawResponse{};
    }

    // The size is 200 * 1024 + 3 = 204803 bytes, and the different ending makes a lost or repeated
    // tail show up in the comparison.
    const std::string big_ = std::string(200 * 1024, 'x') + "end";
    test_support::TempDir dir_{"static-folder"};
    // Declared after dir_, so the server is destroyed before the folder it serves from.
    std::unique_ptr<base::http::Server> server_;
};

TEST_F(StaticFolderTest, AnswersEachPath) {
    struct Case {
        const char* method;
        const char* target;
        unsigned status;
        const char* body;          // nullptr: not compared
        const char* content_type;  // nullptr: not compared
    };
    // Escapes are decoded before the lookup: %61 is "a" and finds a.css, while %2e%2e is "..", %2f
    // a slash, %5C a backslash and %00 a zero byte, all of which end in 404. A path ending in a
    // slash gets the folder's index.html, and a name without an extension gets the generic binary
    // type. DELETE on a missing file still gives 405, so the method counts before the file's
    // absence.
    const Case cases[] = {
        {"GET", "/a.css", 200, "body{}", "text/css"},
        {"GET", "/assets/a.css", 200, "body{}", "text/css"},
        {"GET", "/assets/%61.css", 200, "body{}", "text/css"},
        {"GET", "/LICENSE", 200, "text", "application/octet-stream"},
        {"GET", "/", 200, "<p>home</p>", "text/html"},
        {"GET", "/docs/", 200, "<p>docs</p>", "text/html"},
        {"GET", "/assets/docs/", 200, "<p>docs</p>", "text/html"},
        {"GET", "/in.txt", 200, "inside", "text/plain"},
        // What the folder does not hold passes on, a link out included.
        {"GET", "/missing.css", 200, "missed /missing.css", nullptr},
        {"GET", "/assets/missing.css", 200, "missed /assets/missing.css", nullptr},
        {"GET", "/out.txt", 200, "missed /out.txt", nullptr},
        {"GET", "/a.css/x", 200, "missed /a.css/x", nullptr},
        // Ways out and odd bytes are not found, and go no further.
        {"GET", "/%2e%2e/secret.txt", 404, "", nullptr},
        {"GET", "/assets/%2e%2e/secret.txt", 404, "", nullptr},
        {"GET", "/docs/..%2f..%2fsecret.txt", 404, "", nullptr},
        {"GET", "/a.css%00", 404, "", nullptr},
        {"GET", "/docs%5Cindex.html", 404, "", nullptr},
        // Other methods are refused here, not passed on.
        {"POST", "/a.css", 405, "", nullptr},
        {"DELETE", "/missing.css", 405, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const auto r = call(c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        // An empty string is compared, unlike nullptr; for the 404 and 405 cases it shows that the
        // miss handler's text was not sent.
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        if (c.content_type) {
            EXPECT_EQ(r.headers.at("content-type"), c.content_type);
        }
        if (c.status == 405) {
            EXPECT_EQ(r.headers.at("allow"), "GET,HEAD");
        }
    }
}

TEST_F(StaticFolderTest, RedirectsAFolderToItsSlashForm) {
    // The slash goes before the query, which is kept: "/docs?x=1" leads to "/docs/?x=1". The
    // /assets prefix stays in the location although the folder is looked up by the capture alone.
    for (const auto& [target, location] :
         {std::pair{"/docs", "/docs/"}, {"/docs?x=1", "/docs/?x=1"}, {"/assets/docs", "/assets/docs/"}}) {
        SCOPED_TRACE(target);
        const auto r = call("GET", target);
        EXPECT_EQ(r.status, 307u);
        EXPECT_EQ(r.headers.at("location"), location);
    }
}

// A location must start with one slash only, since browsers read two as the start of another
// host's name, and treat a backslash like a slash.
TEST(SameOriginLocation, PathsOfBothForms) {
    using base::http::PathForm;
    using base::http::same_origin_location;
    struct Case {
        const char* path;
        PathForm form;
        std::optional<std::string> location;
    };
    // In the Decoded form a percent sign is plain text and becomes %25. In the Encoded form valid
    // escapes stay exactly as written, even the case of %5c, and only a stray percent is escaped:
    // "/100%/%zz" gives "/100%25/%25zz". A missing leading slash is added, extra ones are dropped,
    // and a backslash becomes %5C. Control characters give no location at all, whether raw or
    // escaped, since a line break could end the header early.
    const Case cases[] = {
        {"guide", PathForm::Decoded, "/guide"},
        {"//evil.com", PathForm::Decoded, "/evil.com"},
        {"/\\evil.com", PathForm::Decoded, "/%5Cevil.com"},
        {"\\/evil.com", PathForm::Decoded, "/%5C/evil.com"},
        {"a b/%/\"\x80", PathForm::Decoded, "/a%20b/%25/%22%80"},
        {"x'()*+,;=:@!$&~-._", PathForm::Decoded, "/x'()*+,;=:@!$&~-._"},
        {"\t/evil.com", PathForm::Decoded, std::nullopt},
        {"a\rb", PathForm::Decoded, std::nullopt},
        {"a\nb", PathForm::Decoded, std::nullopt},
        {"a\x7f", PathForm::Decoded, std::nullopt},
        {"/%2F/evil.com", PathForm::Encoded, "/%2F/evil.com"},
        {"/%5c%5Cx", PathForm::Encoded, "/%5c%5Cx"},
        {"/\\evil.com", PathForm::Encoded, "/%5Cevil.com"},
        {"/100%/%zz", PathForm::Encoded, "/100%25/%25zz"},
        {"/%09/evil.com", PathForm::Encoded, std::nullopt},
        {"/%0d", PathForm::Encoded, std::nullopt},
        {"/%0A", PathForm::Encoded, std::nullopt},
        {"/%7F", PathForm::Encoded, std::nullopt},
    };
    // Comparing optionals covers both outcomes: a refused path must be empty, and an accepted one
    // must match in full.
    for (const Case& c : cases) EXPECT_EQ(same_origin_location(c.path, c.form), c.location) << c.path;
}

TEST_F(StaticFolderTest, SendsALargeFileWholeAndHeadWithoutIt) {
    const auto got = call("GET", "/assets/big.bin");
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.headers.at("content-length"), std::to_string(big_.size()));
    EXPECT_EQ(got.body, big_);

    const auto head = call("HEAD", "/assets/big.bin");
    EXPECT_EQ(head.status, 200u);
    // HEAD announces the same 204803 bytes as GET, though none of them follow.
    EXPECT_EQ(head.headers.at("content-length"), std::to_string(big_.size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(StaticFolderTest, KeepsTheConnectionForTheNextRequest) {
    test_support::RawClient client(server_->local_address().port);
    // Both requests go out in one send, before any response is read. The second can be answered
    // only if the connection stays open and the bytes behind the first request are kept.
    client.send(test_support::request("GET", "/big.bin") + test_support::request("GET", "/a.css"));
    const auto first = client.read_response();
    const auto second = client.read_response();
    // Responses arrive in the order of the requests. A surplus or missing byte in the large body
    // would spoil the start of the second one.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, big_);
    EXPECT_EQ(second->body, "body{}");
}

}  // namespace

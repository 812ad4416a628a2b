// The pieces of a dist server start: the dist folder, its non-empty check, the listen address, the
// root URL, and a start whose server never answers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/async/runtime.hpp"
#include "publish/dist_address.hpp"
#include "publish/dist_dir.hpp"
#include "publish/dist_serve.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"
#include "workspace_fixture.hpp"

namespace dist_serve_test {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::TempWorkspace;
using vnkn_serve::publish::serve::DistServeManager;
using vnkn_serve::publish::serve::ensure_dist_nonempty;
using vnkn_serve::publish::serve::kDistPortProbeStart;
using vnkn_serve::publish::serve::resolve_dist_dir;
using vnkn_serve::publish::serve::resolve_dist_listen;
using vnkn_serve::publish::serve::site_root_url;

// The first four tests call the steps of a start as plain functions, with temporary folders or an
// occupied port as their surroundings. The last one runs a whole start through DistServeManager on
// a runtime of its own, then asks the same manager for its status. Failures come back as values
// carrying a code and a message, so the tests compare those instead of catching exceptions.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(SiteRootUrl, TheBasePrefixBetweenSlashes) {
    // Blanks and slashes around the prefix are dropped and one slash is put on each side, while
    // inner slashes stay: "\t/blog\n" becomes /blog/ and "a/b" becomes /a/b/. A prefix with
    // nothing left, such as " // ", counts as no prefix.
    const struct {
        std::optional<std::string> prefix;
        const char* url;
    } cases[] = {
        {std::nullopt, "http://127.0.0.1:10055/"},
        {"", "http://127.0.0.1:10055/"},
        {"/", "http://127.0.0.1:10055/"},
        {" // ", "http://127.0.0.1:10055/"},
        {"/blog/", "http://127.0.0.1:10055/blog/"},
        {"blog", "http://127.0.0.1:10055/blog/"},
        {"\t/blog\n", "http://127.0.0.1:10055/blog/"},
        {"a/b", "http://127.0.0.1:10055/a/b/"},
        {"/a/b/", "http://127.0.0.1:10055/a/b/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(site_root_url("127.0.0.1:10055", c.prefix), c.url) << c.prefix.value_or("none");
    EXPECT_EQ(site_root_url("[::1]:8080", std::nullopt), "http://[::1]:8080/");
    // The listen text is taken as it is.
    EXPECT_EQ(site_root_url("127.0.0.1:1/", std::nullopt), "http://127.0.0.1:1/");
    // A slash already ending the listen text is not doubled when the prefix follows it.
    EXPECT_EQ(site_root_url("127.0.0.1:1/", "x"), "http://127.0.0.1:1/x/");
}

// A listener on 127.0.0.1 at `port`, if it could be bound.
class HeldPort {
public:
    // Listens on `port` unless another socket already does. Closed connections of earlier tests
    // may still wait on the port, which the probe's own reuse of addresses passes over.
    explicit HeldPort(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // This must be set before the bind to have an effect. On Linux it still does not let two
        // sockets listen on the same address and port, so the port counts as taken for the probe.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The results of bind and listen are not checked: if another socket already listens here,
        // the port is occupied all the same, which is what the caller needs.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
    }
    // Closing the socket gives the port up, so it is held exactly as long as the object lives.
    ~HeldPort() { ::close(fd_); }

private:
    int fd_;
};

TEST(ResolveDistListen, TheConfiguredTextTrimmedElseAFreePortFrom10055) {
    EXPECT_EQ(resolve_dist_listen("  127.0.0.1:8080 \n"), "127.0.0.1:8080");
    EXPECT_EQ(resolve_dist_listen("not an address"), "not an address");  // checked by the server's bind
    // With the first port of the search occupied, the search has to move on, which is why the
    // ports found below must be strictly greater than the start.
    const HeldPort taken(kDistPortProbeStart);
    // An absent setting and one of blanks only must both lead to the search.
    for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
        auto listen = resolve_dist_listen(blank);
        ASSERT_TRUE(listen);
        ASSERT_TRUE(listen->starts_with("127.0.0.1:")) << *listen;
        EXPECT_GT(std::stoul(listen->substr(10)), kDistPortProbeStart) << *listen;
    }
}

TEST(ResolveDistDir, MakesTheDistFolderOfTheWorkspace) {
    TempWorkspace ws;
    auto dist = resolve_dist_dir(ws.root());
    ASSERT_TRUE(dist) << dist.error().message;
    EXPECT_EQ(*dist, ws.root() / "__vantle/dist");
    EXPECT_TRUE(fs::is_directory(*dist));

    TempWorkspace blocked;
    // A regular file at the folder's path makes creating the folder fail.
    write(blocked.root() / "__vantle/dist", "a file where the folder goes");
    auto refused = resolve_dist_dir(blocked.root());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "publish_serve");
    // Only the start of the message is compared, since the rest depends on the cause of the
    // failure.
    EXPECT_TRUE(refused.error().message.starts_with("resolve dist: ")) << refused.error().message;
}

TEST(EnsureDistNonempty, AnyEntryCounts) {
    TempDir dir;
    write(dir / "hidden/.DS_Store", "");
    write(dir / "site/index.html", "<p>home</p>");
    fs::create_directory(dir / "empty");
    write(dir / "file", "");
    // Links are followed: this one leads to a folder with an entry and is accepted, while the next
    // has a target that is never created and counts as missing.
    fs::create_directory_symlink(dir / "site", dir / "linked");
    fs::create_directory_symlink(dir / "gone", dir / "dangling");
    const struct {
        const char* name;
        // A path that exists but is no folder gets the same code as an absent one; dist_empty is
        // kept for a real folder without entries.
        const char* code;  // nullptr: accepted
        const char* message;
    } cases[] = {
        {"hidden", nullptr, nullptr},
        {"site", nullptr, nullptr},
        {"linked", nullptr, nullptr},
        {"empty", "dist_empty", "请先导出站点（dist 目录为空）"},
        {"missing", "dist_missing", "请先导出站点（dist 目录不存在）"},
        {"file", "dist_missing", "请先导出站点（dist 目录不存在）"},
        {"dangling", "dist_missing", "请先导出站点（dist 目录不存在）"},
    };
    for (const auto& c : cases) {
        auto checked = ensure_dist_nonempty(dir / c.name);
        if (!c.code) {
            EXPECT_TRUE(checked) << c.name;
            continue;
        }
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().code, c.code) << c.name;
        EXPECT_EQ(checked.error().message, c.message) << c.name;
    }
}

// A start whose configured address is no socket address: the server task ends at once, and the
// start fails when the (shortened) readiness deadline passes, leaving nothing recorded.
TEST(DistServeManager, AStartWhoseServerNeverAnswersFailsAtTheDeadline) {
    TempWorkspace ws;
    // The folder needs an entry, or the start would already fail with dist_empty and never reach
    // the server.
    write(ws.root() / "__vantle/dist/index.html", "<p>home</p>");
    // A host name is not a numeric socket address, but the listen text is passed on unchecked, so
    // the failure appears only when the server tries to use it.
    write(ws.root() / "__vantle/quillo/quillo.json", R"({"publish":{"listen":"localhost:1"}})");
    auto& logs = vpc_test::log_lines();
    // Declared before the manager, the runtime is destroyed after it.
    base::async::Runtime io{{.io_threads = 1, .blocking_threads = 1}};
    // Pings 20 ms apart within 300 ms leave room for about 15 tries, enough to show waiting while
    // keeping the test short.
    DistServeManager manager(
        std::make_shared<vnkn_serve::httpd::SitePorts>(), false,
        {.ready_deadline = std::chrono::milliseconds(300), .ping_interval = std::chrono::milliseconds(20)});
    // There are two layers of result: the outer one tells whether the spawned task completed, the
    // inner one whether the start succeeded. Here the task must complete and the start must fail.
    auto started = io.spawn(manager.start(io, ws.root().string())).join();
    ASSERT_TRUE(started);
    ASSERT_FALSE(*started);
    EXPECT_EQ(started->error().code, "publish_serve");
    EXPECT_EQ(started->error().message,
              "dist serve not ready: timeout waiting for http://localhost:1/__vantle/state/ping");
    // The real cause goes to the log, once, while the caller is told only of the timeout.
    EXPECT_EQ(logs.starting_with("publish_serve|ERROR|dist serve error: invalid listen addr: ").size(), 1u);
    auto status = io.spawn(manager.status()).join();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->running);
    EXPECT_FALSE(status->url);
}

}  // namespace dist_serve_test

/*
 * Polls a preview server's ping address until it answers with success or time runs out, against
 * local servers that answer with a fixed status or stay silent. Each wait runs to its end on its
 * own small runtime, so the tests read as plain blocking calls. Failures are checked by their full
 * message, which names the time limit and the ping address.
 */
#include "vantle_publish_core/export/preview.hpp"

#include <gtest/gtest.h>

#include "base/async/runtime.hpp"
#include "base/http/test_server.hpp"
#include "support/silent_server.hpp"

namespace vantle_publish_core::export_::preview {
namespace {

using namespace std::chrono_literals;

base::Result<void> wait(std::string base, std::chrono::nanoseconds timeout) {
    base::async::Runtime runtime{{.io_threads = 1, .blocking_threads = 1, .name = "ready-test"}};
    auto joined = runtime.spawn(wait_preview_ready(std::move(base), timeout)).join();
    // Two results are nested: the outer one says whether the task could be joined, the inner one
    // is the outcome of the wait.
    if (!joined) return std::unexpected(std::move(joined.error()));
    return std::move(*joined);
}

std::unique_ptr<base::http::TestServer> answering(unsigned status) {
    // The status is captured by value because the handler runs after this function has returned.
    auto server = base::http::TestServer::start([status](const base::http::Request&) {
        base::http::TestReply reply;
        reply.status = status;
        return reply;
    });
    // An ASSERT would not compile in a function that returns a value, so a failed start is
    // recorded here and null is returned.
    EXPECT_TRUE(server);
    return server ? std::move(*server) : nullptr;
}

TEST(PreviewAddresses, OriginAndPingUrl) {
    EXPECT_EQ(preview_http_origin("127.0.0.1:10025"), "http://127.0.0.1:10025");
    for (const char* base : {"http://127.0.0.1:10025", "http://127.0.0.1:10025/", "http://127.0.0.1:10025///"})
        EXPECT_EQ(preview_ping_url(base), "http://127.0.0.1:10025/__vantle/state/ping") << base;
    EXPECT_EQ(preview_ping_url(""), "/__vantle/state/ping");
}

TEST(PreviewReadiness, SuccessStatusesAreReady) {
    // 299 is the last status that counts as ready; 300 below is the first that does not.
    for (unsigned status : {200u, 204u, 299u}) {
        auto server = answering(status);
        EXPECT_TRUE(wait(server->url(""), 30s)) << status;
        // The first success ends the wait, so exactly one request arrives and the 30 seconds are
        // only a ceiling.
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_EQ(server->requests()[0].head.target, "/__vantle/state/ping");
        EXPECT_EQ(server->requests()[0].head.method, "GET");
    }
}

TEST(PreviewReadiness, OtherStatusesArePolledUntilTheDeadline) {
    for (unsigned status : {300u, 404u}) {
        auto server = answering(status);
        auto ready = wait(server->url("/"), 300ms);
        ASSERT_FALSE(ready) << status;
        EXPECT_EQ(ready.error().message(),
                  "export preview server not ready within 0.3s (ping: " + server->url("/__vantle/state/ping") + ")");
        // Two requests prove that it polled; the exact number depends on timing.
        EXPECT_GE(server->requests().size(), 2u) << status;
    }
}

TEST(PreviewReadiness, ZeroTimeOutFailsBeforeAnyRequest) {
    // The server would answer with success, so the failure can come only from the time limit.
    auto server = answering(200);
    auto ready = wait(server->url(""), 0s);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message(),
              "export preview server not ready within 0s (ping: " + server->url("/__vantle/state/ping") + ")");
    EXPECT_TRUE(server->requests().empty());
}

TEST(PreviewReadiness, EmptyBaseNeverAnswers) {
    // With no base the ping address is a bare path without a host, so the wait runs out its time.
    auto ready = wait("", 200ms);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message(), "export preview server not ready within 0.2s (ping: /__vantle/state/ping)");
}

// Each attempt is bounded by the time left, so a server that accepts and never answers does not
// hold the wait (without the bound, it would last as long as the silent server).
TEST(PreviewReadiness, SilentServerCannotHoldTheWait) {
    test_support::SilentServer silent;
    auto ready = wait(silent.url(""), 500ms);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message(),
              "export preview server not ready within 0.5s (ping: " + silent.url("/__vantle/state/ping") + ")");
    // Shows that a connection was made, so the wait ended on a silent server and not on a refused
    // one.
    EXPECT_GE(silent.accepted(), 1);
}

}  // namespace
}  // namespace vantle_publish_core::export_::preview

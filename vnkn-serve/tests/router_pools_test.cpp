// The router's handlers and the blocking steps of the tasks they wait for: however many handlers
// wait at once, the steps they wait for still run.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "httpd/router.hpp"
#include "support/raw_http.hpp"

namespace router_pools_test {

using namespace std::chrono_literals;
using namespace vnkn_serve::httpd;

// A route whose handler waits for a task that takes a step on the blocking pool, as every route
// that reads the file system through the workspace manager does.
std::vector<Route> waiting_routes(base::async::Runtime& runtime) {
    Route wait{Method::Post, "/wait", "wait", Input::None, Exec::Blocking, nullptr, {}};
    wait.handler = [&runtime](const Call&) {
        auto step = [&runtime]() -> base::async::Task<int> {
            auto done = co_await runtime.spawn_blocking([] { return 7; });
            co_return done ? *done : 0;
        };
        auto joined = runtime.spawn(step()).join();
        return base::http::Response::text(200, joined && *joined == 7 ? "stepped" : "failed");
    };
    return {std::move(wait)};
}

TEST(RouterPools, HandlersWaitingForBlockingStepsNeverTakeEveryThreadTheStepsNeed) {
    constexpr std::size_t kBlockingThreads = 2;
    base::async::Runtime runtime{{.io_threads = 1,
                                  .blocking_threads = kBlockingThreads,
                                  .waiting_threads = kBlockingThreads,
                                  .name = "router-pools"}};
    const auto routes = waiting_routes(runtime);
    AppState state{std::make_shared<const ServeArgs>()};
    base::http::SocketAddress address{"127.0.0.1", 0, false};
    auto router = std::make_shared<Router>(
        state, routes, address, [&](std::function<void()> f) { runtime.post_waiting(std::move(f)); },
        [&](std::function<void()> f) { runtime.post_blocking(std::move(f)); });
    auto bound = base::http::Server::bind(address, router);
    ASSERT_TRUE(bound);
    (*bound)->start();
    const std::uint16_t port = (*bound)->local_address().port;

    // Twice as many handlers at once as the blocking pool has threads.
    std::vector<std::unique_ptr<test_support::RawClient>> clients;
    for (std::size_t i = 0; i < 2 * kBlockingThreads; ++i) {
        clients.push_back(std::make_unique<test_support::RawClient>(port));
        clients.back()->send(test_support::request("POST", "/api/wait"));
    }
    for (auto& client : clients) {
        // A handful of trivial steps: a minute is ample however loaded the machine; waiting
        // handlers holding the steps' threads would never answer.
        auto answer = client->read_response(false, 60s);
        ASSERT_TRUE(answer) << "no answer: the handlers hold every thread their steps need";
        EXPECT_EQ(answer->body, "stepped");
    }
    base::async::OneShot stopped;
    (*bound)->stop(5s, [stopped] { stopped.fire(); });
    stopped.wait();
}

}  // namespace router_pools_test

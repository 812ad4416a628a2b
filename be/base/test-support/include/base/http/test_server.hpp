#pragma once
// A loopback HTTP/1.1 server for tests: listens on 127.0.0.1 (or another loopback address) on a
// free port, answers every request
// through a handler, records the requests, and stops on destruction or after its lifetime at the
// latest, so a forgotten server never keeps a test binary alive.

#include "base/err/error.hpp"
#include "base/http/message.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base::http {

// One piece of a scripted body, sent after its pause.
struct TestPiece {
    std::chrono::milliseconds pause{0};
    std::string bytes{};
};

struct TestReply {
    unsigned status = 200;
    Headers headers{};
    std::string body{};
    // Waits this long before answering (for client time-outs); a stop cuts the wait short.
    std::chrono::milliseconds delay{0};
    // Sends the body with chunked transfer coding instead of a length.
    bool chunked = false;
    // Closes the connection after answering.
    bool close = false;
    // Sends the body as these pieces (chunked, each after its pause) instead of `body`.
    std::vector<TestPiece> script{};
    // After the script, leaves the body unfinished until the client goes away or the server stops.
    bool hold_open = false;
};

// Runs on the server's own thread, one request at a time.
using TestHandler = std::function<TestReply(const Request&)>;

class TestServer {
public:
    static Result<std::unique_ptr<TestServer>> start(TestHandler handler,
                                                     std::chrono::seconds lifetime = std::chrono::seconds(60));
    // The same on another IPv4 loopback address ("127.0.0.2"): a stand-in for a foreign host.
    static Result<std::unique_ptr<TestServer>> start_at(std::string address, TestHandler handler,
                                                        std::chrono::seconds lifetime = std::chrono::seconds(60));
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const;
    // "http://{address}:{port}" followed by `target`.
    std::string url(std::string_view target = "/") const;
    // The requests answered so far, oldest first (bodies de-chunked).
    std::vector<Request> requests() const;
    // Connections accepted so far.
    std::size_t connection_count() const;
    // Closes the listener and every connection; idempotent.
    void stop();

    struct Impl;

private:
    explicit TestServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace base::http

#pragma once
// A test suite whose tests share one running service (`quillo httpd` with NO_COLOR=1).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/port_owner.hpp"
#include "support/quillo_process.hpp"
#include "workspace_fixture.hpp"

namespace test_support {

class ServiceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start({}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Starts the service with `env` ("NAME=value") added to its environment.
    static void start(std::vector<std::string> env) {
        env.insert(env.begin(), "NO_COLOR=1");
        server = new ServerProcess(std::move(env));
    }
    static Api api() { return Api(server->port()); }
    // Asks the service to start a server of its own on a port probed free with `start(port)`;
    // answers the port and the answer. Another program may take a port probed free before the
    // service binds it (the start then fails, or what it checks reaches that program): the start
    // is asked again on another port until the service itself listens there.
    template <class Start>
    static std::pair<std::uint16_t, Reply> started_on_a_free_port(Start&& start) {
        for (int attempt = 0;; ++attempt) {
            const std::uint16_t port = free_port();
            Reply answer = start(port);
            if ((answer.status == 200 && listened_by_process(port, server->child().pid())) || attempt == 4)
                return {port, std::move(answer)};
        }
    }
    // "127.0.0.1:{port}".
    static std::string loopback(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

    static inline ServerProcess* server = nullptr;
};

}  // namespace test_support

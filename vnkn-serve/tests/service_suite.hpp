#pragma once
// A test suite whose tests share one running service (`quillo httpd` with NO_COLOR=1).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

    static inline ServerProcess* server = nullptr;
};

}  // namespace test_support

// What the programs the running service starts hold: their standard streams and the descriptor
// handed to them, never the service's listening socket, connections or files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>

#include "base/proc/proc.hpp"
#include "service_suite.hpp"
#include "support/mitex_package.hpp"
#include "support/raw_http.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempDir;
using test_support::TempWorkspace;

std::string program_path(const std::string& name) {
    auto r = base::proc::run({.argv = {"sh", "-c", "command -v " + name}});
    return r && r->success() ? std::string(r->out.substr(0, r->out.find('\n'))) : std::string();
}

// A stand-in for `program` that notes the descriptors it was started with in `{name}.fds`, then
// becomes the program. The listing comes from a subshell (which alone opens the notes file), so
// it shows the shell's descriptors: those it was given, and the one on the script it reads.
sfs::path write_noting_wrapper(const TempDir& dir, const std::string& name, const std::string& program) {
    const auto wrapper = dir.write(name, "#!/bin/sh\n(ls -l /proc/$$/fd > '" + (dir / (name + ".fds")).string() +
                                             "')\nexec '" + program + "' \"$@\"\n");
    sfs::permissions(wrapper, sfs::perms::owner_all);
    return wrapper;
}

// The descriptor numbers of a noted listing, the wrapper's own script left out.
std::set<int> noted_descriptors(const TempDir& dir, const std::string& name) {
    std::istringstream listing(dir.read(name + ".fds"));
    const std::string script = " -> " + (dir / name).string();
    std::set<int> fds;
    for (std::string line; std::getline(listing, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos || line.ends_with(script)) continue;
        const auto number = line.rfind(' ', arrow - 1);
        fds.insert(std::stoi(line.substr(number + 1, arrow - number - 1)));
    }
    return fds;
}

class ChildDescriptors : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        wrappers = new TempDir;
        const std::string git = program_path("git");
        const std::string node = program_path(vantle_typst::engine::Settings::from_env().node);
        write_noting_wrapper(*wrappers, "git", git);
        const auto node_wrapper = write_noting_wrapper(*wrappers, "node", node);
        const char* path = std::getenv("PATH");
        start({"PATH=" + wrappers->str() + ":" + (path ? path : ""), "QUILLO_NODE=" + node_wrapper.string()});
    }
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete wrappers;
        wrappers = nullptr;
    }

    static inline TempDir* wrappers = nullptr;
};

TEST_F(ChildDescriptors, AProgramRunOnceHoldsOnlyItsStreams) {
    TempWorkspace ws(true);
    // A connection stays open beside the call, so the service holds more than its listening socket.
    test_support::RawClient open_connection(server->port());
    open_connection.send("GET /api/state/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(open_connection.read_until("PONG"));
    auto r = api().post("/git/init", Value::object({{"workDir", ws.str()}, {"engine", "shell"}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(noted_descriptors(*wrappers, "git"), (std::set<int>{0, 1, 2}));
}

TEST_F(ChildDescriptors, TheTypesettingWorkerHoldsOnlyItsStreamsAndTransfer) {
    if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
        GTEST_SKIP() << *reason;
    TempWorkspace ws;
    test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
    auto r = api().post("/pdf/render", Value::object({{"workDir", ws.str()}, {"markdown", "Hello.\n"}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(noted_descriptors(*wrappers, "node"), (std::set<int>{0, 1, 2, 3}));
}

}  // namespace

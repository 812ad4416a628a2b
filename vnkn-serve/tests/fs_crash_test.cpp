// A writer killed in the middle of its saves leaves nothing that a listing, git status or
// staging everything would show.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/json/value.hpp"
#include "service_suite.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

class FsCrash : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        home = new TempWorkspace(true);
        start({"HOME=" + home->str(), "XDG_CONFIG_HOME=" + home->str(), "GIT_CONFIG_NOSYSTEM=1"});
    }
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete home;
        home = nullptr;
    }

    Reply call(const std::string& route, std::initializer_list<std::pair<const std::string, Value>> fields) const {
        Value body = Value::object(fields);
        body["workDir"] = ws.str();
        return api().post_text(route, body.dump());
    }
    std::vector<std::string> listed(const std::string& path) const {
        std::vector<std::string> names;
        auto listing = call("/fs/list", {{"path", path}}).json();
        for (auto& e : listing["data"]["entries"].as_array()) names.push_back(e["name"].as_string());
        return names;
    }
    std::string porcelain() const {
        auto status = call("/git/status", {}).json();
        return status["data"]["porcelain"].as_string();
    }

    static inline TempWorkspace* home = nullptr;
    TempWorkspace ws{true};
};

// Forks a child that saves notes/a.md over and over and kills it with SIGKILL after `after`.
void kill_writer_after(const sfs::path& ws, std::chrono::microseconds after) {
    const std::string big(512 * 1024, 'x');
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vnkn_serve::fs::WriteTurns turns;
        for (;;) (void)vnkn_serve::fs::write_file(ws, "notes/a.md", big, false, turns);
    }
    std::this_thread::sleep_for(after);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(FsCrash, AKilledWriterLeavesNothingVisible) {
    ASSERT_EQ(call("/git/init", {}).status, 200u);
    ws.write("notes/a.md", "a\n");
    ASSERT_EQ(call("/git/stage", {{"all", true}}).status, 200u);
    ASSERT_EQ(call("/git/commit", {{"message", "first"}}).status, 200u);
    ASSERT_EQ(call("/fs/write", {{"path", "notes/a.md"}, {"content", "changed\n"}}).status, 200u);

    for (int round = 0; round < 12; ++round)
        kill_writer_after(ws.root(), std::chrono::microseconds(2000 + 1500 * round));
    // What a kill between naming and renaming leaves: a staged file, and one beside its target
    // where the staging folder could not be used.
    ws.write(".quillo-tmp/.quillo-tmp-left", "left");
    ws.write("notes/.quillo-tmp-beside", "beside");

    EXPECT_EQ(listed(""), (std::vector<std::string>{"notes", ".gitattributes", ".gitignore"}));
    EXPECT_EQ(listed("notes"), (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(porcelain(), " M notes/a.md");
    ASSERT_EQ(call("/git/stage", {{"all", true}}).status, 200u);
    EXPECT_EQ(porcelain(), "M notes/a.md");
    auto detail = call("/git/status_detail", {}).json()["data"];
    EXPECT_EQ(detail["untracked"].as_array().size(), 0u) << detail.dump();
    EXPECT_EQ(detail["staged"].as_array().size(), 1u) << detail.dump();

    // The next save sweeps the staging folder.
    ASSERT_EQ(call("/fs/write", {{"path", "notes/b.md"}, {"content", "b"}}).status, 200u);
    EXPECT_FALSE(sfs::exists(ws.root() / ".quillo-tmp"));
}

}  // namespace

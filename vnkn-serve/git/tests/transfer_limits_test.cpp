// Network operations against a remote that accepts and never answers: a stall ends them with
// an error naming the time-out, a cancellation ends them at once, and a clone removes the
// folder it made.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "git_fixture.hpp"
#include "support/env_var.hpp"
#include "support/silent_server.hpp"
#include "support/wait_for.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/sync.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
using test_support::SilentServer;
namespace repo = vnkn_serve::git::repo;
using Clock = std::chrono::steady_clock;

TEST(TransferLimits, AStalledCloneTimesOutAndRemovesItsFolder) {
    // Lowers the stall limit to one second, and the error text checked below repeats that number.
    // It must be set before the clone starts.
    test_support::EnvVar stall("QUILLO_GIT_STALL_SECONDS", "1");
    SilentServer silent;
    TempDir targets;
    const fsys::path target = targets.path() / "made";
    const auto started = Clock::now();
    auto out = repo::clone_repo_with_flag(silent.url("/notes.git"), target, std::nullopt, std::nullopt, fresh_flag());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, "git_error");
    EXPECT_NE(out.error().message.find("timed out: no data from the remote for 1 s"), std::string::npos)
        << out.error().message;
    // Much wider than the one-second limit, so a slow machine does not fail the test while a far
    // too late time-out does.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    // Shows that the clone did reach the server, so the error comes from the silence after
    // connecting and not from a refused connection.
    EXPECT_GE(silent.accepted(), 1);
    EXPECT_FALSE(fsys::exists(target));
}

TEST(TransferLimits, ACancelledCloneEndsWhileNothingArrives) {
    test_support::EnvVar stall("QUILLO_GIT_STALL_SECONDS", "3600");  // only the cancellation can end it
    SilentServer silent;
    TempDir targets;
    const fsys::path target = targets.path() / "made";
    auto flag = fresh_flag();
    // Declared after the server it refers to, so the thread is joined before the server is
    // destroyed. The flag is captured by value and shared with the clone. Waiting for an accepted
    // connection means the cancellation arrives while the clone is already waiting for data.
    std::jthread canceller([flag, &silent] {
        test_support::wait_for([&] { return silent.accepted() > 0; });  // cancelled while it waits
        flag->store(true);
    });
    const auto started = Clock::now();
    auto out = repo::clone_repo_with_flag(silent.url("/notes.git"), target, std::nullopt, std::nullopt, flag);
    ASSERT_FALSE(out);
    // A cancellation has its own code, aborted, where a stall gives git_error, so callers can tell
    // the two apart.
    EXPECT_EQ(out.error(), (vnkn_serve::git::FsError{"aborted", "clone cancelled"}));
    EXPECT_LT(Clock::now() - started, test_support::wait_guard);
    EXPECT_FALSE(fsys::exists(target));
}

// The same over git://: the silent server takes the connection and never answers.
std::string git_protocol_url(const SilentServer& silent, const std::string& path) {
    // Replaces only the scheme: the text from "://" on is kept, so host, port and path stay the
    // same. A URL without "://" would make substr throw.
    std::string url = silent.url(path);
    return "git" + url.substr(url.find("://"));
}

TEST(TransferLimits, AStalledGitProtocolCloneTimesOut) {
    test_support::EnvVar stall("QUILLO_GIT_STALL_SECONDS", "1");
    SilentServer silent;
    TempDir targets;
    const fsys::path target = targets.path() / "made";
    const auto started = Clock::now();
    // The git protocol must obey the same stall limit and give the same message as the clone over
    // HTTP.
    auto out = repo::clone_repo_with_flag(git_protocol_url(silent, "/notes.git"), target, std::nullopt, std::nullopt,
                                          fresh_flag());
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message.find("timed out: no data from the remote for 1 s"), std::string::npos)
        << out.error().message;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(fsys::exists(target));
}

TEST(TransferLimits, ACancelledGitProtocolCloneEndsWhileNothingArrives) {
    test_support::EnvVar stall("QUILLO_GIT_STALL_SECONDS", "3600");  // only the cancellation can end it
    SilentServer silent;
    TempDir targets;
    auto flag = fresh_flag();
    // Sets the flag only after the wait for a connection, so it is the read under way that has to
    // notice it.
    std::jthread canceller([flag, &silent] {
        test_support::wait_for([&] { return silent.accepted() > 0; });  // cancelled while it waits
        flag->store(true);
    });
    const auto started = Clock::now();
    auto out = repo::clone_repo_with_flag(git_protocol_url(silent, "/notes.git"), targets.path() / "made", std::nullopt,
                                          std::nullopt, flag);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), (vnkn_serve::git::FsError{"aborted", "clone cancelled"}));
    EXPECT_LT(Clock::now() - started, test_support::wait_guard);
}

// A fixture of its own, because GoogleTest does not allow TEST and TEST_F in one suite and the
// tests above need no repository.
class TransferLimitsRepo : public RepoTest {};

TEST_F(TransferLimitsRepo, AStalledFetchTimesOut) {
    test_support::EnvVar stall("QUILLO_GIT_STALL_SECONDS", "1");
    SilentServer silent;
    put("note.md", "one\n");
    commit_all("first");
    // The remote is added with git itself because the fetch below is given no URL and must find it
    // as the stored origin.
    ASSERT_EQ(git(dir(), "remote add origin " + silent.url("/notes.git")), 0);
    // A fetch into an existing repository is held to the same limit as a clone; only the message
    // is checked here.
    auto fetched = vnkn_serve::git::sync::fetch(dir(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(fetched);
    EXPECT_NE(fetched.error().message.find("timed out: no data from the remote for 1 s"), std::string::npos)
        << fetched.error().message;
}

}  // namespace

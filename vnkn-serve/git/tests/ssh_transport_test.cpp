// Clone and fetch over ssh:// through our own transport: a real loopback sshd for the exchange
// and the login, a silent server for the stall and cancellation limits.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "git_fixture.hpp"
#include "ssh_server.hpp"
#include "support/silent_server.hpp"
#include "support/wait_for.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/sync.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace repo = vnkn_serve::git::repo;
using vnkn_serve::git::remote::GitRemoteAuth;
using Clock = std::chrono::steady_clock;

// The cancellation flag is shared, so that a clone and the thread that cancels it can both hold
// it.
auto fresh_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Keeps the host, port and path and swaps the scheme for ssh: everything from "://" on is taken
// over as it is.
std::string ssh_url(const test_support::SilentServer& silent) {
    std::string url = silent.url("/notes.git");
    return "ssh" + url.substr(url.find("://"));
}

class SshTransport : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        // The skip returns before anything is started. TearDown still runs after it, so it must
        // not rely on the server.
        if (!SshServer::available()) GTEST_SKIP() << "no sshd on this machine";
        server_.emplace(state_.path());
        put("note.md", "over ssh\n");
        commit_all("first");
        bare_ = remotes_.path() / "notes.git";
        ASSERT_EQ(git(remotes_.path(), "init -q --bare --initial-branch=main notes.git"), 0);
        // The branch is named in full on the remote side, so the local branch may have any name.
        ASSERT_EQ(git(dir(), "push -q " + bare_.string() + " HEAD:refs/heads/main"), 0);
    }
    GitRemoteAuth key_auth() const {
        GitRemoteAuth auth;
        auth.mode = "ssh_key";
        auth.ssh_key = server_->client_key();
        return auth;
    }
    // The tests write and delete this file, so HOME must be set and name a folder they may change.
    fsys::path known_hosts() const { return fsys::path(std::getenv("HOME")) / ".ssh" / "known_hosts"; }
    void TearDown() override {
        std::error_code ec;
        // A host key left behind would make a later test fail if its server got the same port with
        // a new key.
        fsys::remove(known_hosts(), ec);
    }

    TempDir state_;
    TempDir remotes_;
    TempDir targets_;
    fsys::path bare_;
    // Declared last and so destroyed first: the daemon stops before the folder with its keys and
    // config is removed.
    std::optional<SshServer> server_;
};

TEST_F(SshTransport, ClonesAndFetchesWithAKey) {
    const fsys::path copy = targets_.path() / "copy";
    auto cloned = repo::clone_repo_with_flag(server_->url(bare_), copy, key_auth(), std::nullopt, fresh_flag());
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_EQ(read(copy / "note.md"), "over ssh\n");

    put("second.md", "more\n");
    commit_all("second");
    ASSERT_EQ(git(dir(), "push -q " + bare_.string() + " HEAD:refs/heads/main"), 0);
    auto fetched = vnkn_serve::git::sync::fetch(copy, std::nullopt, std::nullopt, key_auth(), std::nullopt);
    ASSERT_TRUE(fetched) << fetched.error().message;
    // The fetch updates what the copy knows of the remote but not its branch, which is now behind
    // by the one commit pushed since the clone.
    EXPECT_EQ(fetched->behind, 1u);
}

TEST_F(SshTransport, RefusesAWrongKeyAndAChangedHostKey) {
    GitRemoteAuth wrong = key_auth();
    TempDir other;
    // A valid key that the server's authorized_keys does not list. Its public half serves below as
    // the wrong host key.
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + (other.path() / "k").string()).c_str()), 0);
    wrong.ssh_key = read(other.path() / "k");
    auto refused =
        repo::clone_repo_with_flag(server_->url(bare_), targets_.path() / "a", wrong, std::nullopt, fresh_flag());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("ssh key rejected"), std::string::npos) << refused.error().message;
    // A refused clone must not leave its target folder behind.
    EXPECT_FALSE(fsys::exists(targets_.path() / "a"));

    // known_hosts names this host and port with another key.
    const std::string other_host_key = read(other.path() / "k.pub");
    fsys::create_directories(known_hosts().parent_path());
    // A port other than 22 is written as "[host]:port" in known_hosts. The key line read from the
    // .pub file brings its own line break.
    write(known_hosts(), "[127.0.0.1]:" + std::to_string(server_->port()) + " " + other_host_key);
    auto changed =
        repo::clone_repo_with_flag(server_->url(bare_), targets_.path() / "b", key_auth(), std::nullopt, fresh_flag());
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().message.find("differs from the one in ~/.ssh/known_hosts"), std::string::npos)
        << changed.error().message;

    // With the right key listed, the clone goes through.
    write(known_hosts(), "[127.0.0.1]:" + std::to_string(server_->port()) + " " + server_->host_key());
    auto listed =
        repo::clone_repo_with_flag(server_->url(bare_), targets_.path() / "c", key_auth(), std::nullopt, fresh_flag());
    EXPECT_TRUE(listed) << listed.error().message;
}

TEST_F(SshTransport, AnUnknownHostIsRecordedThenHeldToItsKey) {
    std::error_code ec;
    // With the whole folder gone, the first clone has to create it as well as the file.
    fsys::remove_all(known_hosts().parent_path(), ec);
    const std::string address = "[127.0.0.1]:" + std::to_string(server_->port());
    const std::string host_key = server_->host_key();
    // The type and the key, without the comment.
    const std::string recorded = address + " " + host_key.substr(0, host_key.find(' ', host_key.find(' ') + 1)) + "\n";

    auto first =
        repo::clone_repo_with_flag(server_->url(bare_), targets_.path() / "a", key_auth(), std::nullopt, fresh_flag());
    ASSERT_TRUE(first) << first.error().message;
    // Of the .pub line "type key comment" just the first two fields are recorded, after the
    // address.
    EXPECT_EQ(read(known_hosts()), recorded);
    EXPECT_EQ(fsys::status(known_hosts()).permissions() & fsys::perms::all,
              fsys::perms::owner_read | fsys::perms::owner_write);
    auto again =
        repo::clone_repo_with_flag(server_->url(bare_), targets_.path() / "b", key_auth(), std::nullopt, fresh_flag());
    ASSERT_TRUE(again) << again.error().message;
    // The second clone finds the entry and must not add it again.
    EXPECT_EQ(read(known_hosts()), recorded);

    // Another host key at the same address is refused, and the recorded one stays.
    const std::uint16_t port = server_->port();
    // The first daemon has to be gone before its port can be bound again.
    server_.reset();
    TempDir swapped;
    // A new state folder means new host and client keys. key_auth() then returns the new client
    // key, so the login itself would work and only the host key is wrong.
    server_.emplace(swapped.path(), port);
    auto refused =
        repo::clone_repo_with_flag(server_->url(bare_), targets_.path() / "c", key_auth(), std::nullopt, fresh_flag());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("differs from the one in ~/.ssh/known_hosts"), std::string::npos)
        << refused.error().message;
    EXPECT_EQ(read(known_hosts()), recorded);
    EXPECT_FALSE(fsys::exists(targets_.path() / "c"));
}

TEST(SshTransportLimits, AStalledCloneTimesOutAndACancelledOneEndsAtOnce) {
    ::setenv("QUILLO_GIT_STALL_SECONDS", "1", 1);
    // Accepts connections but never answers, so the clone gets as far as the handshake and waits
    // there.
    test_support::SilentServer silent;
    TempDir targets;
    auto started = Clock::now();
    auto stalled =
        repo::clone_repo_with_flag(ssh_url(silent), targets.path() / "a", std::nullopt, std::nullopt, fresh_flag());
    ::unsetenv("QUILLO_GIT_STALL_SECONDS");
    ASSERT_FALSE(stalled);
    EXPECT_NE(stalled.error().message.find("timed out: no answer to the ssh handshake for 1 s"), std::string::npos)
        << stalled.error().message;
    // Far above the limit of one second, to leave room for a slow machine.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(fsys::exists(targets.path() / "a"));

    auto flag = fresh_flag();
    // `seen` is taken before the thread starts, so the connection of the stalled clone above is
    // not mistaken for the new one. The flag is set once the second clone has connected, which
    // makes the cancellation hit a clone that is already waiting.
    std::jthread canceller([flag, &silent, seen = silent.accepted()] {
        test_support::wait_for([&] { return silent.accepted() > seen; });  // cancelled while it waits
        flag->store(true);
    });
    started = Clock::now();
    ::setenv("QUILLO_GIT_STALL_SECONDS", "3600", 1);  // only the cancellation can end it
    auto cancelled =
        repo::clone_repo_with_flag(ssh_url(silent), targets.path() / "b", std::nullopt, std::nullopt, flag);
    ::unsetenv("QUILLO_GIT_STALL_SECONDS");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), (vnkn_serve::git::FsError{"aborted", "clone cancelled"}));
    EXPECT_LT(Clock::now() - started, test_support::wait_guard);
    EXPECT_FALSE(fsys::exists(targets.path() / "b"));
}

}  // namespace

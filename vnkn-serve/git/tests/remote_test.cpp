#include <git2.h>

#include <malloc.h>

#include <chrono>
#include <fstream>

#include "git_fixture.hpp"
#include "remote_internal.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace remote = vnkn_serve::git::remote;

TEST(RemoteUrl, NormalForm) {
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{
             {"  user@host:team/repo.git  ", "ssh://user@host/team/repo.git"},
             {"host:/srv/repo", "ssh://host/srv/repo"},
             {"https://host/repo.git", "https://host/repo.git"},
             {"file:///srv/repo", "file:///srv/repo"},
             {"C:\\repos\\x", "C:\\repos\\x"},
             {"c:/x", "c:/x"},
             {"x:path", "x:path"},
             {"/srv/no/colon", "/srv/no/colon"},
             {":leading", ":leading"},
             {"host:", "host:"},
             {"   ", ""},
         })
        EXPECT_EQ(remote::normalize_remote_url(c.in), c.out) << c.in;
}

TEST(RemoteUrl, AuthFailureWords) {
    for (std::string_view m : {"HTTP 403 Forbidden", "status 401", "Permission Denied (publickey)",
                               "remote AUTHentication required", "no system Git/SSH credentials available"})
        EXPECT_TRUE(remote::looks_like_auth_failure(m)) << m;
    for (std::string_view m :
         {"ssh key rejected", "password rejected", "connection refused",
          "timed out: no data from the remote for 1 s (http://127.0.0.1:34017/notes.git)",
          "http://127.0.0.1:4030/r: connection refused", "http://127.0.0.1:403/r: reset", "packet 14013 lost"})
        EXPECT_FALSE(remote::looks_like_auth_failure(m)) << m;
}

TEST(RemoteUrl, ProxyOnlyForHttp) {
    EXPECT_EQ(remote::http_proxy_options(" https://h/r ", " http://proxy:3128 "), "http://proxy:3128");
    EXPECT_EQ(remote::http_proxy_options("http://h/r", "p"), "p");
    EXPECT_EQ(remote::http_proxy_options("HTTPS://h/r", "p"), std::nullopt);
    EXPECT_EQ(remote::http_proxy_options("ssh://git@h/r", "p"), std::nullopt);
    EXPECT_EQ(remote::http_proxy_options("https://h/r", "  "), std::nullopt);
    EXPECT_EQ(remote::http_proxy_options("https://h/r", std::nullopt), std::nullopt);
}

class RemoteTest : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        put("a.md", "a\n");
        commit_all("first");
    }
    vnkn_serve::git::Repository open() { return std::move(*vnkn_serve::git::repo::open_repo(dir())); }
    std::string origin_url() {
        std::string s = git_out(dir(), "remote get-url origin");
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
};

TEST_F(RemoteTest, UpdateCreatesKeepsAndReplaces) {
    auto repo = open();
    EXPECT_FALSE(remote::remote_configured(repo));
    ASSERT_TRUE(remote::update_remote(repo, " me@host:team/r.git "));
    EXPECT_EQ(origin_url(), "ssh://me@host/team/r.git");
    EXPECT_TRUE(remote::remote_configured(repo));
    ASSERT_EQ(git(dir(), "update-ref refs/remotes/origin/main HEAD"), 0);
    ASSERT_EQ(git(dir(), "update-ref refs/remotes/other/main HEAD"), 0);

    ASSERT_TRUE(remote::update_remote(repo, "ssh://me@host/team/r.git"));
    EXPECT_EQ(git(dir(), "rev-parse -q --verify refs/remotes/origin/main"), 0);

    ASSERT_TRUE(remote::update_remote(repo, "https://host/new.git"));
    EXPECT_EQ(origin_url(), "https://host/new.git");
    EXPECT_NE(git(dir(), "rev-parse -q --verify refs/remotes/origin/main"), 0);
    EXPECT_EQ(git(dir(), "rev-parse -q --verify refs/remotes/other/main"), 0);

    auto peeked = remote::peek_remote_url(repo, std::nullopt);
    ASSERT_TRUE(peeked);
    EXPECT_EQ(*peeked, "https://host/new.git");
    EXPECT_EQ(*remote::peek_remote_url(repo, std::string(" host:x ")), "ssh://host/x");
}

// Every remote lookup tests each configuration entry against the insteadOf patterns; the tests
// that find nothing must give their memory back, or each push and sync keeps some.
TEST_F(RemoteTest, LookupsKeepNoMemory) {
    for (int i = 0; i < 30; ++i) ASSERT_EQ(git(dir(), "config notes.key" + std::to_string(i) + " value"), 0);
    auto repo = open();
    ASSERT_TRUE(remote::update_remote(repo, "https://host/r.git"));
    auto lookups = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(remote::find_origin(repo).value_or(std::nullopt));
    };
    lookups(5);  // the blocks kept for reuse are made
    const std::size_t before = mallinfo2().uordblks;
    lookups(100);
    EXPECT_LT(mallinfo2().uordblks, before + (256u << 10)) << "bytes in use before the lookups: " << before;
}

TEST_F(RemoteTest, StaleConfigLockIsRemovedFreshOneIsWaitedFor) {
    auto repo = open();
    fsys::path lock = dir() / ".git" / "config.lock";
    write(lock, "");
    fsys::last_write_time(lock, fsys::file_time_type::clock::now() - std::chrono::seconds(5));
    ASSERT_TRUE(remote::update_remote(repo, "https://host/a.git"));
    EXPECT_FALSE(fsys::exists(lock));
    EXPECT_EQ(origin_url(), "https://host/a.git");

    // A lock held by another writer is retried; it ages into a stale one and is removed.
    write(lock, "");
    fsys::last_write_time(lock, fsys::file_time_type::clock::now() - std::chrono::milliseconds(1500));
    ASSERT_TRUE(remote::update_remote(repo, "https://host/b.git"));
    EXPECT_EQ(origin_url(), "https://host/b.git");
}

// The credential answers of one operation, in order.
class CredTest : public ::testing::Test {
protected:
    struct Answer {
        int rc;
        git_credential_t type = GIT_CREDENTIAL_DEFAULT;
        std::string user;
        std::string error;
    };
    Answer ask(const remote::GitRemoteAuth& auth, std::string_view url, unsigned allowed,
               const char* url_user = nullptr) {
        git_credential* cred = nullptr;
        Answer a{remote::resolve_cred(&cred, auth, url, url_user, allowed, attempts_), GIT_CREDENTIAL_DEFAULT, {}, {}};
        if (a.rc == 0 && cred) {
            a.type = cred->credtype;
            if (const char* u = git_credential_get_username(cred)) a.user = u;
            git_credential_free(cred);
        } else if (const git_error* e = git_error_last()) {
            a.error = e->message;
        }
        git_error_clear();
        return a;
    }
    void TearDown() override {
        std::error_code ec;
        fsys::remove_all(fsys::path(std::getenv("HOME")) / ".ssh", ec);
        fsys::remove(fsys::path(std::getenv("HOME")) / ".gitconfig", ec);
    }
    remote::CredAttempts attempts_;
};

TEST_F(CredTest, ExplicitPasswordIsOfferedOnce) {
    remote::GitRemoteAuth auth;
    auth.ssh_key = "   ";
    auth.password = "pw";
    auto first = ask(auth, "https://h/r", GIT_CREDENTIAL_USERPASS_PLAINTEXT, "fromurl");
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.type, GIT_CREDENTIAL_USERPASS_PLAINTEXT);
    EXPECT_EQ(first.user, "fromurl");
    auto second = ask(auth, "https://h/r", GIT_CREDENTIAL_USERPASS_PLAINTEXT);
    EXPECT_LT(second.rc, 0);
    EXPECT_EQ(second.error, "password rejected");
}

TEST_F(CredTest, KeyWinsOverPasswordAndIsOfferedOnce) {
    remote::GitRemoteAuth auth;
    auth.username = "deploy";
    auth.ssh_key = "-----BEGIN OPENSSH PRIVATE KEY-----\nnot really\n-----END OPENSSH PRIVATE KEY-----\n";
    auth.password = "pw";
    auto first = ask(auth, "ssh://h/r", GIT_CREDENTIAL_SSH_KEY);
    if (first.rc == 0) {
        EXPECT_EQ(first.type, GIT_CREDENTIAL_SSH_MEMORY);
    }
    EXPECT_TRUE(attempts_.explicit_offered);
    auto second = ask(auth, "ssh://h/r", GIT_CREDENTIAL_SSH_KEY);
    EXPECT_EQ(second.error, "ssh key rejected");
}

TEST_F(CredTest, SshGetsOneAgentTryAndOneKeyFile) {
    fsys::path ssh = fsys::path(std::getenv("HOME")) / ".ssh";
    write(ssh / "id_rsa", "key");
    write(ssh / "id_rsa.pub", "pub");
    write(ssh / "id_ecdsa", "key2");
    remote::GitRemoteAuth none;
    auto agent = ask(none, "ssh://git@h/r", GIT_CREDENTIAL_SSH_KEY, "git");
    EXPECT_EQ(agent.rc, 0);
    EXPECT_TRUE(attempts_.agent_tried);
    auto key = ask(none, "ssh://git@h/r", GIT_CREDENTIAL_SSH_KEY, "git");
    EXPECT_EQ(key.rc, 0);
    EXPECT_EQ(key.type, GIT_CREDENTIAL_SSH_KEY);
    EXPECT_EQ(key.user, "git");
    auto done = ask(none, "ssh://git@h/r", GIT_CREDENTIAL_SSH_KEY, "git");
    EXPECT_LT(done.rc, 0);
    EXPECT_EQ(done.error, "no system Git/SSH credentials available");
}

TEST_F(CredTest, CredentialStoreIsAskedForHostAndPortWithoutUser) {
    fsys::path home = std::getenv("HOME");
    fsys::path request = home / "cred-request";
    write(home / ".gitconfig", "[credential]\n\thelper = \"!f() { cat > '" + request.string() +
                                   "'; echo username=stored; echo password=secret; }; f\"\n");
    remote::GitRemoteAuth none;
    auto a = ask(none, "https://bob@127.0.0.1:8443/team/r.git", GIT_CREDENTIAL_USERPASS_PLAINTEXT, "bob");
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.type, GIT_CREDENTIAL_USERPASS_PLAINTEXT);
    EXPECT_EQ(a.user, "stored");
    std::string asked = read(request);
    EXPECT_NE(asked.find("protocol=https\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("host=127.0.0.1:8443\n"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("bob"), std::string::npos) << asked;
    auto again = ask(none, "https://bob@127.0.0.1:8443/team/r.git", GIT_CREDENTIAL_USERPASS_PLAINTEXT, "bob");
    EXPECT_EQ(again.error, "no system Git/SSH credentials available");
    fsys::remove(request);
}

}  // namespace

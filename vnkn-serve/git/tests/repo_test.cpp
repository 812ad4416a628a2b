#include <git2.h>

#include "git_fixture.hpp"
#include "repo_internal.hpp"
#include "vnkn_serve/git/commit.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace repo = vnkn_serve::git::repo;

TEST(OpenRepo, RefusesFolderWithoutOwnGitEvenInsideRepository) {
    TempDir t;
    ASSERT_EQ(git(t.path(), "init -q"), 0);
    fsys::create_directories(t.path() / "sub");
    auto r = repo::open_repo(t.path() / "sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "not_a_repo");
    EXPECT_EQ(r.error().message, "not a git repository");
}

TEST(OpenRepo, RefusesEmptyGitFolderInsideAnotherWorkTree) {
    TempDir t;
    ASSERT_EQ(git(t.path(), "init -q"), 0);
    fsys::create_directories(t.path() / "inner" / ".git");
    auto r = repo::open_repo(t.path() / "inner");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "git_error");
    EXPECT_EQ(r.error().message, "subrepository not supported: " + t.path().string() +
                                     " (work-dir: " + (t.path() / "inner").string() + ")");
}

TEST(OpenRepo, AcceptsTrailingSeparatorAndSymbolicLink) {
    TempDir t;
    fsys::path wd = t.path() / "wd";
    fsys::create_directories(wd);
    ASSERT_EQ(git(wd, "init -q"), 0);
    fsys::create_directory_symlink(wd, t.path() / "link");
    EXPECT_TRUE(repo::open_repo(wd.string() + "/"));
    EXPECT_TRUE(repo::open_repo(t.path() / "link"));
}

TEST(InitRepo, Libgit2EngineCreatesFolderAndDefaultFiles) {
    TempDir t;
    fsys::path wd = t.path() / "a" / "b";
    for (const char* engine : {"Shell", " shell", "libgit2"}) {
        std::error_code ec;
        fsys::remove_all(t.path() / "a", ec);
        ASSERT_TRUE(repo::init_repo(wd, std::string(engine))) << engine;
        EXPECT_TRUE(repo::is_repo(wd));
        EXPECT_EQ(read(wd / ".gitignore"), repo::DEFAULT_GITIGNORE);
        EXPECT_EQ(read(wd / ".gitattributes"), repo::DEFAULT_GITATTRIBUTES);
    }
    EXPECT_EQ(repo::DEFAULT_GITIGNORE.size(), 75u);
    EXPECT_EQ(repo::DEFAULT_GITATTRIBUTES.size(), 115u);
}

TEST(InitRepo, ShellEngineRunsGitInit) {
    TempDir t;
    ASSERT_TRUE(repo::init_repo(t.path(), std::string("shell")));
    EXPECT_TRUE(fsys::is_directory(t.path() / ".git"));
    EXPECT_EQ(read(t.path() / ".gitignore"), repo::DEFAULT_GITIGNORE);
}

TEST(InitRepo, ShellEngineOnMissingFolderIsGitMissing) {
    TempDir t;
    auto r = repo::init_repo(t.path() / "missing", std::string("shell"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "git_missing");
    EXPECT_EQ(r.error().message, "git not available: No such file or directory (os error 2)");
}

TEST(InitRepo, ExistingRepositoryWritesNothing) {
    TempDir t;
    ASSERT_EQ(git(t.path(), "init -q"), 0);
    ASSERT_TRUE(repo::init_repo(t.path(), std::nullopt));
    EXPECT_FALSE(fsys::exists(t.path() / ".gitignore"));
}

TEST(DefaultFiles, ExistingFilesAreKeptByteForByte) {
    TempDir t;
    write(t.path() / ".gitignore", "mine\r\n");
    write(t.path() / ".gitattributes", "");
    ASSERT_TRUE(repo::write_default_gitignore(t.path()));
    ASSERT_TRUE(repo::ensure_default_gitattributes(t.path()));
    EXPECT_EQ(read(t.path() / ".gitignore"), "mine\r\n");
    EXPECT_EQ(read(t.path() / ".gitattributes"), "");
}

TEST_F(RepoTest, CommitWithoutConfiguredUserUsesFallbackName) {
    put("a.md", "x\n");
    ASSERT_EQ(git(dir(), "add a.md"), 0);
    auto id = vnkn_serve::git::commit::commit(dir(), "first");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(git_out(dir(), "log -1 --format=%an"), "VantleNote\n");
}

TEST_F(RepoTest, CurrentBranchIsAbsentOnUnbornBranch) {
    auto r = repo::open_repo(dir());
    ASSERT_TRUE(r);
    EXPECT_EQ(repo::current_branch(*r), std::nullopt);
    commit_all("c1");
    EXPECT_EQ(repo::current_branch(*r), "main");
    ASSERT_EQ(git(dir(), "checkout -q --detach"), 0);
    EXPECT_EQ(repo::current_branch(*r), "HEAD");
}

TEST(GitErrorDisplay, ClassAndCodeOnlyWhenPresent) {
    using vnkn_serve::git::GitError;
    EXPECT_EQ((GitError{GIT_ERROR, GIT_ERROR_INVALID, "bad"}).display(), "bad; class=Invalid (3)");
    EXPECT_EQ((GitError{GIT_ENOTFOUND, GIT_ERROR_REFERENCE, "gone"}).display(),
              "gone; class=Reference (4); code=NotFound (-3)");
    EXPECT_EQ((GitError{GIT_ERROR, GIT_ERROR_NONE, "plain"}).display(), "plain");
}

TEST(GitErrorDisplay, ErrorIsClearedAfterReading) {
    git_oid id;
    int rc = git_oid_fromstrn(&id, "zz", 2);
    ASSERT_LT(rc, 0);
    auto first = vnkn_serve::git::take_git_error(rc);
    EXPECT_FALSE(first.message.empty());
    EXPECT_EQ(git_error_last(), nullptr);
}

class ProbeTest : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        log_ = dir().parent_path() / (dir().filename().string() + ".support.log");
        ::setenv("QULLO_SUPPORT_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QULLO_SUPPORT_LOG");
        std::error_code ec;
        fsys::remove(log_, ec);
    }
    std::string detail() {
        std::string text = read(log_);
        auto at = text.find("[sidecar][git] repo probe ");
        return at == std::string::npos ? std::string() : text.substr(at + 26, text.find('\n', at) - at - 26);
    }
    fsys::path log_;
};

TEST_F(ProbeTest, EmptyRepositoryHasUnknownHead) {
    auto r = repo::open_repo(dir());
    ASSERT_TRUE(r);
    repo::log_repo_probe(*r, "history_fail", std::string("object not found - no match for id"));
    EXPECT_EQ(detail(), "reason=history_fail workDir=" + dir().string() +
                            " head=? head_commit_ok=false tags=[] remotes=[] err=object not found - no match for id");
    EXPECT_NE(read(log_).find("[sidecar][warn] git object missing probe reason=history_fail"), std::string::npos);
}

TEST_F(ProbeTest, FourteenTagsListTwelveAndTheRest) {
    std::string id = commit_all("c1");
    for (int i = 0; i < 14; ++i) ASSERT_EQ(git(dir(), "tag t" + std::string(i < 10 ? "0" : "") + std::to_string(i)), 0);
    auto r = repo::open_repo(dir());
    ASSERT_TRUE(r);
    repo::log_repo_probe(*r, "clone_ok", std::nullopt);
    std::string d = detail();
    std::string short_id = id.substr(0, 7);
    std::string tags;
    for (int i = 0; i < 12; ++i)
        tags += (i ? "; " : "") + std::string("t") + (i < 10 ? "0" : "") + std::to_string(i) + "->ok:" + short_id;
    EXPECT_EQ(d, "reason=clone_ok workDir=" + dir().string() + " head=main@" + id + " head_commit_ok=true tags=[" +
                     tags + "; \xE2\x80\xA6+2] remotes=[] err=-");
}

}  // namespace

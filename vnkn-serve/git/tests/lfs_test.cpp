/*
 * Checks the LFS pointer format, the recognition of cloud origins and what staging does with large
 * files. The cloud origin comes from an environment variable, and LfsTest sets it together with a
 * matching origin remote before each repository test. Staging then puts a pointer in the index,
 * the content in the object store and the oid in a pending list, while status and diff report the
 * file as unmodified.
 */
#include "lfs.hpp"
#include "git_fixture.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "vnkn_serve/git/diff.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/status.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace lfs = vnkn_serve::git::lfs;

constexpr const char* ORIGIN = "https://cloud.example.test";

TEST(LfsPointer, FormatAndParse) {
    std::string oid(64, 'a');
    std::string text = lfs::format_pointer(oid, 2097152);
    EXPECT_EQ(text, "version https://git-lfs.github.com/spec/v1\noid sha256:" + oid + "\nsize 2097152\n");
    EXPECT_EQ(lfs::parse_pointer(text), (lfs::Pointer{oid, 2097152}));
    std::string upper(64, 'A');
    // Parsing is looser than formatting: line order, CRLF, outer blanks and a plus sign are
    // tolerated, and the hash is lowered to match oid.
    EXPECT_EQ(
        lfs::parse_pointer("size +7\r\n  oid sha256:" + upper + "  \nversion https://git-lfs.github.com/spec/v1\n"),
        (lfs::Pointer{oid, 7}));
    // Refused in turn: no version line, a hash shorter than 64 digits, a negative size.
    EXPECT_EQ(lfs::parse_pointer("oid sha256:" + oid + "\nsize 1\n"), std::nullopt);
    EXPECT_EQ(lfs::parse_pointer("version https://git-lfs.github.com/spec/v1\noid sha256:abc\nsize 1\n"), std::nullopt);
    EXPECT_EQ(lfs::parse_pointer("version https://git-lfs.github.com/spec/v1\noid sha256:" + oid + "\nsize -1\n"),
              std::nullopt);
}

TEST(LfsUrl, CloudOriginsFromTheEnvironment) {
    ::setenv("QUILLO_CLOUD_GIT_ORIGIN", " HTTPS://Cloud.Example.Test// ", 1);
    EXPECT_TRUE(lfs::is_quillo_git_url("https://cloud.example.test"));
    EXPECT_TRUE(lfs::is_quillo_git_url(" https://CLOUD.example.test/team/repo.git"));
    // This host begins with the full configured origin, so a bare prefix test would accept it; the
    // match also has to stop at the end of the host.
    EXPECT_FALSE(lfs::is_quillo_git_url("https://cloud.example.testing/repo"));
    EXPECT_FALSE(lfs::is_quillo_git_url(""));
    ::unsetenv("QUILLO_CLOUD_GIT_ORIGIN");
    // The answer changes as soon as the variable is unset, so the origin is not remembered from
    // the earlier calls.
    EXPECT_FALSE(lfs::is_quillo_git_url("https://cloud.example.test/repo"));
}

class LfsTest : public RepoTest {
protected:
    void SetUp() override {
        RepoTest::SetUp();
        ::setenv("QUILLO_CLOUD_GIT_ORIGIN", ORIGIN, 1);
        ASSERT_EQ(git(dir(), std::string("remote add origin ") + ORIGIN + "/team/notes.git"), 0);
    }
    // The variable belongs to the whole process and would otherwise reach later tests.
    void TearDown() override { ::unsetenv("QUILLO_CLOUD_GIT_ORIGIN"); }
    std::string big(size_t n, char c) { return std::string(n, c); }
};

TEST_F(LfsTest, LargeFileIsStagedAsPointerAndReadsClean) {
    // One byte below the limit stays ordinary content; a file of exactly the limit becomes a
    // pointer.
    put("small.bin", big(lfs::MIN_POINTER_FILE_SIZE - 1, 's'));
    put("big/large.bin", big(lfs::MIN_POINTER_FILE_SIZE, 'l'));
    ASSERT_TRUE(vnkn_serve::git::conflict::stage_all(dir()));
    std::string staged = git_out(dir(), "show :big/large.bin");
    auto pointer = lfs::parse_pointer(staged);
    ASSERT_TRUE(pointer) << staged.substr(0, 100);
    EXPECT_EQ(pointer->size, lfs::MIN_POINTER_FILE_SIZE);
    EXPECT_EQ(git_out(dir(), "cat-file -s :small.bin"), std::to_string(lfs::MIN_POINTER_FILE_SIZE - 1) + "\n");
    auto repo = vnkn_serve::git::repo::open_repo(dir());
    ASSERT_TRUE(repo);
    EXPECT_TRUE(fsys::is_regular_file(lfs::object_path(*repo, pointer->oid)));
    EXPECT_EQ(read(lfs::pending_path(*repo)), pointer->oid + "\n");
    commit_all("c1");
    // libgit2 sees a modified file (pointer in the index, content on disk); we do not.
    EXPECT_EQ(vnkn_serve::git::status::status(dir())->porcelain, "");
    EXPECT_EQ(vnkn_serve::git::diff::diff(dir(), std::nullopt)->patch, "");
    EXPECT_EQ(vnkn_serve::git::diff::diff(dir(), std::string("big/large.bin"))->patch, "");
    // The size still equals the one in the pointer, so the change cannot be seen from the length
    // alone.
    put("big/large.bin", big(lfs::MIN_POINTER_FILE_SIZE, 'm'));
    EXPECT_EQ(vnkn_serve::git::status::status(dir())->porcelain, " M big/large.bin");
}

TEST_F(LfsTest, TooLargeFileIsRefused) {
    put("huge.bin", big(lfs::MAX_POINTER_FILE_SIZE + 1, 'h'));
    auto r = vnkn_serve::git::status::stage(dir(), {"huge.bin"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "lfs_object_too_large");
    // A refused file must leave no index entry behind.
    EXPECT_EQ(git_out(dir(), "ls-files"), "");
}

}  // namespace

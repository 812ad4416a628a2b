/*
 * Drives the conflict functions through a real two-branch merge that git has left unfinished, and
 * checks the results against the work tree, the index and git's own log. The shared setup gives
 * four kinds of conflict: changed on both sides, changed against deleted, binary, and added on
 * both sides. Resolving a path clears its conflict in the index; the merge commit is a separate
 * step that waits until no conflicted path remains. The last tests cover paths that lead out of
 * the work dir and staging under ignore rules.
 */
#include "vnkn_serve/git/conflict.hpp"
#include "git_fixture.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/status.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace conflict = vnkn_serve::git::conflict;

class ConflictTest : public RepoTest {
protected:
    // main and other both change the listed files; merging other into main conflicts.
    void make_conflict() {
        put("both.md", "base\n");
        put("gone.md", "base\n");
        // The length is passed because a plain C string would stop at the NUL: four letters, the
        // NUL and x make 6 bytes.
        put("bin.dat", std::string("base\0x", 6));
        commit_all("base");
        ASSERT_EQ(git(dir(), "checkout -q -b other"), 0);
        put("both.md", "theirs\n");
        put("gone.md", "theirs \xff\n");
        put("bin.dat", std::string("theirs\0y", 8));
        put("added.md", "added theirs\n");
        commit_all("theirs");
        ASSERT_EQ(git(dir(), "checkout -q main"), 0);
        put("both.md", "ours\n");
        // Deleted here but edited on other, so the index holds no entry for our side and ReadSides
        // expects an empty ours.
        fsys::remove(dir() / "gone.md");
        put("bin.dat", std::string("ours\0z", 6));
        put("added.md", "added ours\n");
        commit_all("ours");
        ASSERT_NE(git(dir(), "merge -q other"), 0);
    }
};

TEST_F(ConflictTest, ReadSides) {
    make_conflict();
    auto both = conflict::conflict_read(dir(), "both.md");
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(both->ours, "ours\n");
    EXPECT_EQ(both->theirs, "theirs\n");
    auto gone = conflict::conflict_read(dir(), "/gone.md ");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->ours, "");
    // The byte 0xff is not valid UTF-8, so it comes back as U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(gone->theirs, "theirs \xEF\xBF\xBD\n");
    auto added = conflict::conflict_read(dir(), "added.md");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->ours, "added ours\n");
    auto bin = conflict::conflict_read(dir(), "bin.dat");
    ASSERT_FALSE(bin);
    EXPECT_EQ(bin.error(), (vnkn_serve::fs::FsError{"binary_conflict", "binary conflict not supported in merge UI"}));
}

TEST_F(ConflictTest, NotInConflictEchoesPathAsSent) {
    put("a.md", "a");
    commit_all("c1");
    auto r = conflict::conflict_read(dir(), " a.md");
    ASSERT_FALSE(r);
    // The path began with a space and is echoed untrimmed, hence two spaces after "for".
    EXPECT_EQ(r.error(), (vnkn_serve::fs::FsError{"conflict_not_found", "no index conflict for  a.md"}));
}

TEST_F(ConflictTest, ResolveThenCompleteMerge) {
    make_conflict();
    auto repo = vnkn_serve::git::repo::open_repo(dir());
    ASSERT_TRUE(repo);
    EXPECT_EQ(*conflict::list_conflicted_paths(*repo),
              (std::vector<std::string>{"added.md", "bin.dat", "both.md", "gone.md"}));
    EXPECT_FALSE(*conflict::complete_merge_if_ready(*repo));
    ASSERT_TRUE(conflict::conflict_resolve(dir(), "both.md", "resolved\r\n"));
    EXPECT_EQ(get("both.md"), "resolved\r\n");
    // Resolving supplies the whole new content, so bin.dat passes here although conflict_read
    // refuses it.
    for (const char* p : {"/gone.md", "added.md", "bin.dat"}) ASSERT_TRUE(conflict::conflict_resolve(dir(), p, "r\n"));
    EXPECT_TRUE(conflict::list_conflicted_paths(*repo)->empty());
    EXPECT_TRUE(fsys::exists(dir() / ".git" / "MERGE_HEAD"));
    auto done = conflict::complete_merge_if_ready(*repo);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(*done);
    EXPECT_FALSE(fsys::exists(dir() / ".git" / "MERGE_HEAD"));
    // A merge commit has two parents, listed by %P with ours first; substr drops the newline that
    // rev-parse prints after 40 hex digits.
    EXPECT_EQ(git_out(dir(), "log -1 --format=%s%n%P"), "Merge remote changes\n" +
                                                            git_out(dir(), "rev-parse HEAD^1").substr(0, 40) + " " +
                                                            git_out(dir(), "rev-parse other").substr(0, 40) + "\n");
    EXPECT_EQ(git_out(dir(), "show HEAD:both.md"), "resolved\r\n");
    EXPECT_FALSE(*conflict::complete_merge_if_ready(*repo));
}

TEST_F(ConflictTest, ResolveRefusesPathsLeavingTheWorkDir) {
    make_conflict();
    TempDir outside;
    fsys::create_directory_symlink(outside.path(), dir() / "link");
    // The second path has no dot-dot but goes through the symlink, so a check of the text alone
    // would let it out.
    for (const char* bad : {"../x.md", "link/x.md"}) {
        auto r = conflict::conflict_resolve(dir(), bad, "x");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "path_escape");
    }
    EXPECT_TRUE(fsys::is_empty(outside.path()));
}

TEST_F(ConflictTest, StageAllHonoursIgnoreRules) {
    put(".gitignore", "__vantle/dist/\n");
    put("a.md", "a");
    put("gone.md", "g");
    commit_all("c1");
    put("__vantle/dist/index.html", "x");
    put("deep/new.md", "n");
    fsys::remove(dir() / "gone.md");
    ASSERT_TRUE(conflict::stage_all(dir()));
    EXPECT_EQ(vnkn_serve::git::status::status(dir())->porcelain, "A deep/new.md\nD gone.md");
}

}  // namespace

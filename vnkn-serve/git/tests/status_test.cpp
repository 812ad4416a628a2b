/*
 * Checks reading status, staging, unstaging and discarding against real git repositories. A test
 * builds a state with file writes and raw git commands, calls the library on the work directory,
 * then reads the outcome back through the porcelain text, the staged, unstaged and untracked
 * lists, or the files on disk. Running git directly for setup keeps the starting state independent
 * of the functions under test. Expected strings are compared whole, so line order, spacing and the
 * lack of a final newline are part of what is pinned down.
 */
#include "vnkn_serve/git/status.hpp"
#include "git_fixture.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
using vnkn_serve::git::GitFileChange;
namespace status = vnkn_serve::git::status;

// Takes the old path last, although the aggregate holds it second, so that only rename
// expectations need to pass it.
GitFileChange change(std::string path, std::string st, bool is_dir = false, std::optional<std::string> old = {}) {
    return GitFileChange{std::move(path), std::move(old), std::move(st), is_dir};
}

class StatusTest : public RepoTest {
protected:
    // Returns the status text, where the index and the work tree get separate lines: "M a.md" is a
    // staged change and " M a.md" an unstaged one. A failed call yields an empty string but also
    // records a test failure, so a test expecting "" cannot pass by accident.
    std::string porcelain() {
        auto s = status::status(dir());
        EXPECT_TRUE(s) << s.error().message;
        return s ? s->porcelain : std::string();
    }
};

TEST(Status, NotARepositoryIsNoError) {
    TempDir t;
    ASSERT_EQ(git(t.path(), "init -q"), 0);
    fsys::create_directories(t.path() / "sub");
    // The repository root is the parent, so a folder that merely lies inside a work tree must be
    // reported as no repository, with success and empty results.
    for (const auto& d : {t.path() / "sub", t.path() / "sub"}) {
        auto s = status::status(d);
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->is_repo);
        EXPECT_EQ(s->porcelain, "");
        auto detail = status::status_detail(d);
        ASSERT_TRUE(detail);
        EXPECT_EQ(*detail, vnkn_serve::git::GitStatusDetailOut{});
    }
}

TEST_F(StatusTest, NewRepositoryHasNoBranchAndUntrackedThenAdded) {
    put("a.md", "a\n");
    auto d = status::status_detail(dir());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_repo);
    // Nothing is committed yet, so no branch is reported even though the repository exists.
    EXPECT_EQ(d->branch, std::nullopt);
    EXPECT_EQ(d->untracked, std::vector{change("a.md", "untracked")});
    ASSERT_TRUE(status::stage(dir(), {"a.md"}));
    // The detail is a snapshot, so it has to be read again after staging.
    d = status::status_detail(dir());
    EXPECT_EQ(d->staged, std::vector{change("a.md", "added")});
    EXPECT_TRUE(d->untracked.empty());
    EXPECT_EQ(porcelain(), "A a.md");
}

TEST_F(StatusTest, StagedAndChangedAgainGivesTwoLines) {
    put("a.md", "a\n");
    put("b.md", "b\n");
    commit_all("c1");
    put("a.md", "a2\n");
    ASSERT_TRUE(status::stage(dir(), {"a.md"}));
    // Now a.md has three contents: "a" in HEAD, "a2" in the index and "a3" on disk. HEAD against
    // index gives the staged entry, and index against disk gives the unstaged one.
    put("a.md", "a3\n");
    fsys::remove(dir() / "b.md");
    put("new/x.md", "x");
    put("new/y.md", "y");
    // With nothing tracked below it, the folder is expected as a single untracked entry, just like
    // "new" with its two files.
    put("__vantle/dist/index.html", "x");
    put("__vantle/cache/c.json", "x");
    auto d = status::status_detail(dir());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->branch, "main");
    EXPECT_EQ(d->staged, std::vector{change("a.md", "modified")});
    EXPECT_EQ(d->unstaged, (std::vector{change("a.md", "modified"), change("b.md", "deleted")}));
    EXPECT_EQ(d->untracked, (std::vector{change("__vantle", "untracked", true), change("new", "untracked", true)}));
    EXPECT_EQ(porcelain(), "M a.md\n M a.md\n D b.md\n?? __vantle\n?? new");
}

TEST_F(StatusTest, NoisePathsAreNeverUntracked) {
    put("keep.md", "k");
    commit_all("c1");
    put("__vantle/dist/index.html", "x");
    put("__vantle/cache/c.json", "x");
    put("__vantle/vantle.yaml", "x");
    // Tracking one file inside the folder means it can no longer be shown as one untracked entry.
    // The dist and cache files would then surface separately, and the expected text requires that
    // they do not.
    ASSERT_EQ(git(dir(), "add __vantle/vantle.yaml"), 0);
    EXPECT_EQ(porcelain(), "A __vantle/vantle.yaml");
}

TEST_F(StatusTest, StagedRenameShowsNewNameAndOldPath) {
    put("old.md", "some text that stays the same\nline two\nline three\n");
    commit_all("c1");
    ASSERT_EQ(git(dir(), "mv old.md new.md"), 0);
    auto d = status::status_detail(dir());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->staged, std::vector{change("new.md", "renamed", false, "old.md")});
    // The old path appears only in the detail entry; the porcelain line carries the new name
    // alone.
    EXPECT_EQ(porcelain(), "R new.md");
}

TEST_F(StatusTest, StageDeletedFileAndFolder) {
    put("a.md", "a");
    put("dir/x.md", "x");
    put("dir/sub/y.md", "y");
    commit_all("c1");
    fsys::remove(dir() / "a.md");
    fsys::remove_all(dir() / "dir");
    // Neither path exists on disk any more, so staging has to find the tracked files below "dir"
    // in order to record their deletion. The padded name and the trailing slash must still match.
    ASSERT_TRUE(status::stage(dir(), {" a.md ", "dir/"}));
    EXPECT_EQ(porcelain(), "D a.md\nD dir/sub/y.md\nD dir/x.md");
}

TEST_F(StatusTest, StageFolderAddsNewAndUpdatesChanged) {
    put("dir/x.md", "x");
    commit_all("c1");
    put("dir/x.md", "x2");
    put("dir/new.md", "n");
    put("other.md", "o");
    ASSERT_TRUE(status::stage(dir(), {"\\dir\\"}));
    EXPECT_EQ(porcelain(), "A dir/new.md\nM dir/x.md\n?? other.md");
}

TEST_F(StatusTest, StageRefusesPathsLeavingTheWorkDir) {
    TempDir outside;
    write(outside.path() / "x.md", "x");
    fsys::create_directory_symlink(outside.path(), dir() / "link");
    put("a.md", "a");
    // The first path leaves through "..", the second through a symbolic link whose target is
    // outside.
    for (const char* bad : {"../x.md", "link/x.md"}) {
        auto r = status::stage(dir(), {"a.md", bad});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().code, "path_escape");
    }
    // The valid a.md came first in the refused list, yet it is still untracked: one bad path stops
    // the whole call before anything is staged.
    EXPECT_EQ(porcelain(), "?? a.md\n?? link");
    // A leading slash is taken relative to the work directory, not to the file system root.
    ASSERT_TRUE(status::stage(dir(), {"/a.md"}));
    EXPECT_EQ(porcelain(), "A a.md\n?? link");
}

TEST_F(StatusTest, EmptyPathListNeedsNoRepository) {
    TempDir plain;
    EXPECT_TRUE(status::stage(plain.path(), {}));
    EXPECT_TRUE(status::unstage(plain.path(), {}));
    EXPECT_TRUE(status::discard(plain.path(), {}));
    // The same directory gives an error once there is a path to act on.
    auto r = status::stage(plain.path(), {"a"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "not_a_repo");
}

TEST_F(StatusTest, UnstageEitherNameOfRenameUnstagesBoth) {
    put("old.md", "some text that stays the same\nline two\nline three\n");
    commit_all("c1");
    for (const char* name : {"old.md", "new.md"}) {
        ASSERT_EQ(git(dir(), "mv old.md new.md"), 0);
        ASSERT_TRUE(status::unstage(dir(), {name}));
        // The index is back at HEAD; the work tree pairs the deletion and the new file as a rename.
        EXPECT_EQ(porcelain(), " R new.md") << name;
        auto d = status::status_detail(dir());
        EXPECT_TRUE(d->staged.empty());
        // The hard reset brings old.md back but leaves the untracked new.md, which would make the
        // next git mv fail because its destination exists.
        ASSERT_EQ(git(dir(), "reset -q --hard"), 0);
        fsys::remove(dir() / "new.md");
    }
}

TEST_F(StatusTest, UnstageWithoutCommitsKeepsFilesUntracked) {
    put("a.md", "a");
    put("dir/b.md", "b");
    ASSERT_TRUE(status::stage(dir(), {"a.md", "dir"}));
    // There is no HEAD to restore entries from, so unstaging has to drop them from the index while
    // the files stay on disk.
    ASSERT_TRUE(status::unstage(dir(), {"a.md", "dir"}));
    EXPECT_EQ(porcelain(), "?? a.md\n?? dir");
    EXPECT_EQ(get("a.md"), "a");
}

TEST_F(StatusTest, UnstageRestoresIndexFromHead) {
    put("a.md", "a");
    commit_all("c1");
    put("a.md", "a2");
    ASSERT_TRUE(status::stage(dir(), {"a.md"}));
    // The extra noise path and the empty string must not make the call fail.
    ASSERT_TRUE(status::unstage(dir(), {"a.md", "__vantle/dist/x", ""}));
    EXPECT_EQ(porcelain(), " M a.md");
    EXPECT_EQ(get("a.md"), "a2");
}

TEST_F(StatusTest, DiscardRestoresTrackedAndRemovesNewFiles) {
    put("mod.md", "m");
    put("gone.md", "g");
    put("keep.md", "k");
    commit_all("c1");
    put("mod.md", "changed");
    fsys::remove(dir() / "gone.md");
    put("added.md", "new");
    ASSERT_EQ(git(dir(), "add added.md"), 0);
    put("untracked/a.md", "u");
    put("untracked/b/c.md", "u");
    put("keep.md", "changed but not named");
    // Covers four cases in one call: a modified file, a deleted one, a newly added one and a whole
    // untracked folder. The first two return to their committed content, the others vanish from
    // disk, and the unnamed keep.md keeps its change.
    ASSERT_TRUE(status::discard(dir(), {"mod.md", "gone.md", "added.md", "untracked/"}));
    EXPECT_EQ(get("mod.md"), "m");
    EXPECT_EQ(get("gone.md"), "g");
    EXPECT_FALSE(fsys::exists(dir() / "added.md"));
    EXPECT_FALSE(fsys::exists(dir() / "untracked"));
    EXPECT_EQ(porcelain(), " M keep.md");
}

TEST_F(StatusTest, DiscardInsideUntrackedFolderChangesNothing) {
    put("a.md", "a");
    commit_all("c1");
    put("folder/x.md", "x");
    // Naming one file within an untracked folder succeeds without deleting it, unlike naming the
    // folder itself.
    ASSERT_TRUE(status::discard(dir(), {"folder/x.md"}));
    EXPECT_EQ(get("folder/x.md"), "x");
}

TEST_F(StatusTest, DiscardStagedRenameByNewNameLeavesFileUntracked) {
    put("old.md", "some text that stays the same\nline two\nline three\n");
    commit_all("c1");
    ASSERT_EQ(git(dir(), "mv old.md new.md"), 0);
    ASSERT_TRUE(status::discard(dir(), {"new.md"}));
    // Only the new name is undone: it leaves the index but stays on disk, while the deletion of
    // old.md remains staged.
    EXPECT_EQ(porcelain(), "D old.md\n?? new.md");
}

TEST_F(StatusTest, DiscardNeverTouchesLookAlikePaths) {
    put("a*.md", "star");
    put("ab.md", "b");
    commit_all("c1");
    put("a*.md", "star changed");
    put("ab.md", "b changed");
    // Read as a pattern, this name would also match ab.md and lose its change, so it must be taken
    // literally.
    ASSERT_TRUE(status::discard(dir(), {"a*.md"}));
    EXPECT_EQ(get("a*.md"), "star");
    EXPECT_EQ(get("ab.md"), "b changed");
}

TEST_F(StatusTest, DiscardRemovesUntrackedLinkNotItsTarget) {
    put("a.md", "a");
    commit_all("c1");
    TempDir outside;
    write(outside.path() / "precious.md", "p");
    fsys::create_directory_symlink(outside.path(), dir() / "link");
    ASSERT_TRUE(status::discard(dir(), {"link"}));
    // symlink_status looks at the link itself; a plain exists check would follow it to the target.
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(dir() / "link")));
    EXPECT_EQ(read(outside.path() / "precious.md"), "p");
}

TEST_F(StatusTest, DiscardWithoutCommitsRemovesFromIndexAndDisk) {
    put("a.md", "a");
    ASSERT_TRUE(status::stage(dir(), {"a.md"}));
    ASSERT_TRUE(status::discard(dir(), {"a.md"}));
    EXPECT_FALSE(fsys::exists(dir() / "a.md"));
    EXPECT_EQ(porcelain(), "");
}

TEST_F(StatusTest, ConflictedPathIsUnstagedOnly) {
    put("c.md", "base\n");
    commit_all("c1");
    ASSERT_EQ(git(dir(), "checkout -q -b other"), 0);
    put("c.md", "theirs\n");
    commit_all("c2");
    ASSERT_EQ(git(dir(), "checkout -q main"), 0);
    put("c.md", "ours\n");
    commit_all("c3");
    // Both branches changed the same line of c.md, so the merge must stop with a conflict for the
    // checks below to mean anything.
    EXPECT_NE(git(dir(), "merge -q other"), 0);
    auto d = status::status_detail(dir());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->staged.empty());
    EXPECT_EQ(d->unstaged, std::vector{change("c.md", "conflicted")});
    EXPECT_EQ(porcelain(), "UU c.md");
}

// The index is built up in different ways after a commit; staged entries must show whether or not
// the index still holds HEAD's tree.
TEST_F(StatusTest, StagedStateFollowsTheIndexHoweverItWasWritten) {
    struct Case {
        const char* name;
        // A step starting with "!" writes a file, as "!path=content"; anything else is passed to
        // git as its arguments.
        std::vector<std::string> git_steps;
        const char* porcelain;
    };
    // After read-tree the index matches HEAD again while a.md on disk keeps "a2", so only an
    // unstaged change remains. Removing d/x.md from the index leaves "d" without tracked files,
    // hence the staged deletion plus one untracked folder.
    const std::vector<Case> cases = {
        {"nothing changed", {}, ""},
        {"work tree change only", {"!a.md=a2"}, " M a.md"},
        {"staged by git", {"!a.md=a2", "add a.md"}, "M a.md"},
        {"staged then put back", {"!a.md=a2", "add a.md", "!a.md=a", "add a.md"}, ""},
        {"index read back from HEAD", {"!a.md=a2", "add a.md", "read-tree HEAD"}, " M a.md"},
        {"intent to add", {"!b.md=b", "add -N b.md"}, "A b.md\n M b.md"},
        {"removed from the index only", {"rm -q --cached d/x.md"}, "D d/x.md\n?? d"},
        {"staged in a subfolder", {"!d/x.md=x2", "add d/x.md"}, "M d/x.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new repository per case keeps one case's index from affecting the next.
        TempDir t;
        ASSERT_EQ(git(t.path(), "init -q -b main"), 0);
        write(t.path() / "a.md", "a");
        write(t.path() / "d/x.md", "x");
        // Enough files in cached trees that a change elsewhere leaves most of the index covered.
        for (int i = 0; i < 8; ++i) write(t.path() / "e" / (std::to_string(i) + ".md"), "e");
        ASSERT_EQ(git(t.path(), "add -A"), 0);
        ASSERT_EQ(git(t.path(), "commit -q -m c1"), 0);
        for (const auto& step : c.git_steps) {
            if (step.starts_with('!')) {
                // Splits at the first "=", so the path cannot contain one but the content may. For
                // "!d/x.md=x2" it is at 7, giving the six characters "d/x.md" and the content
                // "x2".
                auto eq = step.find('=');
                write(t.path() / step.substr(1, eq - 1), step.substr(eq + 1));
            } else {
                ASSERT_EQ(git(t.path(), step), 0) << step;
            }
        }
        auto s = status::status(t.path());
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->porcelain, c.porcelain);
    }
}

}  // namespace

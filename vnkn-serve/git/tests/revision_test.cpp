/*
 * Checks history paging, commit patches, neighbour seeking, export and restore by running them on
 * real repositories in temporary folders. Commits go through a helper that fixes both git dates,
 * so that order and timestamps can be compared exactly. A typical test writes files, commits them,
 * calls the operation and then compares the returned value or error as well as the files, the
 * index and HEAD that are left behind. The last fixture points an environment variable at a log
 * file and looks there for the lines that the same operations write.
 */
#include "vnkn_serve/git/revision.hpp"
#include "git_fixture.hpp"
#include "vnkn_serve/git/status.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace revision = vnkn_serve::git::revision;

class RevisionTest : public RepoTest {
protected:
    // Fixes both dates at 1700000000 plus `when`, in UTC, for this one commit: `when` 29 gives the
    // 1700000029 that the paging test expects. git reads the dates from the environment, so they
    // are unset again afterwards and later commits get the real time. Commits made within one
    // second would otherwise share a timestamp and have no clear order.
    std::string commit_at(std::string_view message, int when) {
        std::string date = std::to_string(1700000000 + when) + " +0000";
        ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
        ::setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
        std::string id = commit_all(message);
        ::unsetenv("GIT_COMMITTER_DATE");
        ::unsetenv("GIT_AUTHOR_DATE");
        return id;
    }
    std::string porcelain() { return vnkn_serve::git::status::status(dir())->porcelain; }
};

TEST(History, NoRepositoryAndEmptyRepositoryGiveEmptyPages) {
    TempDir t;
    // The result is dereferenced without a check, so a folder that is no repository has to give a
    // success with no items, not an error.
    EXPECT_TRUE(revision::history(t.path(), std::nullopt)->items.empty());
    ASSERT_EQ(git(t.path(), "init -q"), 0);
    EXPECT_TRUE(revision::history(t.path(), std::nullopt)->items.empty());
}

TEST_F(RevisionTest, PagesOfTwelveNewestFirst) {
    std::vector<std::string> ids;
    // Thirty commits make two full pages and a rest: ids[29] to ids[18], then ids[17] to ids[6],
    // then the six from ids[5] to ids[0].
    for (int i = 0; i < 30; ++i) {
        put("f.md", std::to_string(i));
        ids.push_back(commit_at("c" + std::to_string(i), i));
    }
    auto p1 = revision::history(dir(), std::nullopt);
    ASSERT_TRUE(p1);
    ASSERT_EQ(p1->items.size(), 12u);
    EXPECT_EQ(p1->items[0].oid, ids[29]);
    EXPECT_EQ(p1->items[0].time, 1700000029);
    EXPECT_EQ(p1->items[0].message, "c29\n");
    // A commit without tags has no tag list at all, which is not the same as an empty one.
    EXPECT_EQ(p1->items[0].tags, std::nullopt);
    // The cursor is the last commit already shown and is itself left out, so this page starts at
    // ids[17], the one after ids[18].
    auto p2 = revision::history(dir(), p1->items.back().oid);
    ASSERT_EQ(p2->items.size(), 12u);
    EXPECT_EQ(p2->items[0].oid, ids[17]);
    auto p3 = revision::history(dir(), p2->items.back().oid);
    ASSERT_EQ(p3->items.size(), 6u);
    EXPECT_EQ(p3->items.back().oid, ids[0]);
    // Nothing is older than the root commit, so using it as the cursor gives an empty page and no
    // error.
    EXPECT_TRUE(revision::history(dir(), ids[0])->items.empty());
    auto bad = revision::history(dir(), std::string("not-an-id"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, "git_error");
}

TEST_F(RevisionTest, TagsAndTheirMessages) {
    put("f.md", "1");
    std::string c1 = commit_at("first", 1);
    put("f.md", "2");
    std::string c2 = commit_at("Auto commit 2", 2);
    put("f.md", "3");
    std::string c3 = commit_at("third", 3);
    // The annotated tag's text takes the place of the commit message "third". The lightweight tag
    // has no text of its own: it is listed by name but adds nothing to the message.
    ASSERT_EQ(git(dir(), "tag -a ann -m 'release notes' " + c3), 0);
    ASSERT_EQ(git(dir(), "tag light " + c3), 0);
    ASSERT_EQ(git(dir(), "tag -a a1 -m one " + c1), 0);
    ASSERT_EQ(git(dir(), "tag -a a2 -m two " + c1), 0);
    auto page = revision::history(dir(), std::nullopt);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->items.size(), 3u);
    EXPECT_EQ(page->items[0].message, "release notes\n");
    EXPECT_EQ(page->items[0].tags, (std::vector<std::string>{"ann", "light"}));
    // The untagged commit "Auto commit 2" comes back without a message, while an ordinary one such
    // as "c29" in the paging test keeps its own.
    EXPECT_EQ(page->items[1].message, std::nullopt);
    EXPECT_EQ(page->items[1].tags, std::nullopt);
    // The texts of several annotated tags are joined in name order with a "---" line between them:
    // "one\n", then "\n---\n", then "two\n".
    EXPECT_EQ(page->items[2].message, "one\n\n---\ntwo\n");
    EXPECT_EQ(page->items[2].tags, (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(RevisionTest, TagThatDoesNotPeelFailsTheHistory) {
    put("f.md", "1");
    commit_at("first", 1);
    std::string tree = git_out(dir(), "rev-parse HEAD^{tree}");
    // The command's output ends with a line break, which would cut the next shell command short.
    tree.pop_back();
    // A tag may name a tree, and such a tag never leads to a commit. One of them makes the whole
    // call fail, even though the commit itself could be listed.
    ASSERT_EQ(git(dir(), "tag treetag " + tree), 0);
    auto page = revision::history(dir(), std::nullopt);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().code, "git_error");
}

TEST_F(RevisionTest, CommitPatchAgainstOlderNeighbour) {
    put("a.md", "one\n");
    std::string c1 = commit_at("c1", 1);
    put("a.md", "one\ntwo");
    std::string c2 = commit_at("c2", 2);
    // The patch's index line carries seven digits of each blob id. The cut to seven also drops the
    // line break and any further digits git adds to keep a short id unique.
    std::string b1 = git_out(dir(), "rev-parse --short=7 " + c1 + ":a.md").substr(0, 7);
    std::string b2 = git_out(dir(), "rev-parse --short=7 " + c2 + ":a.md").substr(0, 7);
    // The root commit has no older neighbour and is compared with nothing: its file shows as new,
    // with a zero blob id and /dev/null on the old side.
    auto root = revision::revision_diff(dir(), c1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->diff_contents, "diff --git a/a.md b/a.md\nnew file mode 100644\nindex 0000000.." + b1 +
                                       "\n--- /dev/null\n+++ b/a.md\n@@ -0,0 +1 @@\n+one\n");
    EXPECT_EQ(root->time, 1700000001);
    auto later = revision::revision_diff(dir(), c2);
    ASSERT_TRUE(later);
    // The hunk header "-1 +1,2" means one old line and two new ones; a count of one is left out.
    // The second version has no line break at its end, hence the marker line.
    EXPECT_EQ(later->diff_contents, "diff --git a/a.md b/a.md\nindex " + b1 + ".." + b2 +
                                        " 100644\n--- a/a.md\n+++ b/a.md\n@@ -1 +1,2 @@\n one\n+two\n"
                                        "\\ No newline at end of file\n");
    // Well formed as an id, but no such object exists, so the lookup is what fails here and not
    // the parsing.
    auto missing = revision::revision_diff(dir(), std::string(40, 'a'));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "git_error");
}

TEST_F(RevisionTest, SeekNeighbours) {
    put("a.md", "1");
    std::string c1 = commit_at("c1", 1);
    put("a.md", "2");
    std::string c2 = commit_at("c2", 2);
    put("a.md", "3");
    std::string c3 = commit_at("c3", 3);
    // The flag picks the direction: true seeks the older neighbour, false the newer one.
    EXPECT_EQ(revision::revision_seek(dir(), c2, true)->oid, c1);
    // Running off either end of the history is a success without an id, so callers must tell it
    // from an error.
    EXPECT_EQ(revision::revision_seek(dir(), c1, true)->oid, std::nullopt);
    EXPECT_EQ(revision::revision_seek(dir(), c2, false)->oid, c3);
    EXPECT_EQ(revision::revision_seek(dir(), c3, false)->oid, std::nullopt);
    TempDir plain;
    // Unlike history(), which gives an empty page for a folder without a repository, seeking
    // reports an error.
    EXPECT_EQ(revision::revision_seek(plain.path(), c1, false).error().code, "not_repo");
}

TEST_F(RevisionTest, ExportWholeRevision) {
    put("a.md", "a");
    put("d/e/f.md", "f");
    std::string c1 = commit_at("c1", 1);
    TempDir dest;
    auto r = revision::export_revision(dir(), c1, dest.path());
    ASSERT_TRUE(r) << r.error().message;
    // Folders do not count: a.md and d/e/f.md make two, although d and d/e are created as well.
    EXPECT_EQ(r->file_count, 2u);
    EXPECT_EQ(r->dest_dir, dest.path().string());
    EXPECT_EQ(read(dest.path() / "d/e/f.md"), "f");
    // The first export filled the folder, so the same call is now refused.
    EXPECT_EQ(revision::export_revision(dir(), c1, dest.path()).error().code, "dir_not_empty");
    TempDir hidden;
    // A hidden file is enough to make a folder count as not empty.
    write(hidden.path() / ".hidden", "");
    EXPECT_EQ(revision::export_revision(dir(), c1, hidden.path()).error(),
              (vnkn_serve::fs::FsError{"dir_not_empty", "please choose an empty folder"}));
    EXPECT_EQ(revision::export_revision(dir(), c1, dest.path() / "missing").error(),
              (vnkn_serve::fs::FsError{"not_a_dir", "destination is not a directory"}));
}

TEST_F(RevisionTest, ExportOneFile) {
    put("d/a.md", "old");
    std::string c1 = commit_at("c1", 1);
    TempDir dest;
    // The export drops the folders of the path: d/a.md lands as a.md right in the destination,
    // where this file is already in its way.
    write(dest.path() / "a.md", "mine");
    EXPECT_EQ(revision::export_revision_file(dir(), c1, "d/a.md", dest.path(), false).error(),
              (vnkn_serve::fs::FsError{"file_exists", "destination file already exists"}));
    EXPECT_EQ(read(dest.path() / "a.md"), "mine");
    // A leading slash is accepted and ignored, and the last argument allows overwriting.
    auto r = revision::export_revision_file(dir(), c1, "/d/a.md", dest.path(), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dest_path, (dest.path() / "a.md").string());
    EXPECT_EQ(read(dest.path() / "a.md"), "old");
    EXPECT_EQ(revision::export_revision_file(dir(), c1, "d", dest.path(), false).error(),
              (vnkn_serve::fs::FsError{"not_a_file", "path is not a file: d"}));
    EXPECT_EQ(revision::export_revision_file(dir(), c1, "x.md", dest.path(), false).error(),
              (vnkn_serve::fs::FsError{"not_found", "path not in revision: x.md"}));
    // Blanks and slashes are stripped from the path first, and here nothing remains.
    EXPECT_EQ(revision::export_revision_file(dir(), c1, " / ", dest.path(), false).error(),
              (vnkn_serve::fs::FsError{"invalid_path", "path is empty"}));
}

TEST_F(RevisionTest, RestoreWholeRevision) {
    put("a.md", "a1");
    put("d/x.md", "x");
    std::string c1 = commit_at("c1", 1);
    put("a.md", "a2");
    put("later.md", "l");
    std::string c2 = commit_at("c2", 2);
    // An untracked file does not count as a pending change; the edit to the tracked a.md on the
    // next line is what blocks the restore.
    put("untracked.md", "u");
    put("a.md", "dirty");
    EXPECT_EQ(revision::restore_revision(dir(), c1).error(),
              (vnkn_serve::fs::FsError{"dirty_worktree", "working tree has pending changes"}));
    // Writing the committed bytes back makes the file clean again although its times are new, so
    // it is content that decides.
    put("a.md", "a2");
    ASSERT_TRUE(revision::restore_revision(dir(), c1));
    EXPECT_EQ(get("a.md"), "a1");
    EXPECT_FALSE(fsys::exists(dir() / "later.md"));
    EXPECT_EQ(get("untracked.md"), "u");
    // The restore does not move HEAD or make a commit. The old state is laid over c2 and shows up
    // as staged changes.
    EXPECT_EQ(git_out(dir(), "rev-parse HEAD"), c2 + "\n");
    // A letter in the first column is a staged change; one in the work tree alone would start with
    // a space, as in " M a.md". later.md did not exist in c1 and is therefore deleted.
    EXPECT_EQ(porcelain(), "M a.md\nD later.md\n?? untracked.md");
}

// A restore stopped part way (the service killed) had written the revision's index and part of its
// files: the same restore again takes it up and ends as one that was not stopped.
TEST_F(RevisionTest, ARestoreStoppedPartWayIsTakenUpByTheSameRestore) {
    put("a.md", "a1, the first version");
    put("d/x.md", "x");
    put("old.md", "o");
    std::string c1 = commit_at("c1", 1);
    put("a.md", "a2");
    put("d/x.md", "x2");
    put("later.md", "l");
    fsys::remove(dir() / "old.md");
    commit_at("c2", 2);
    // read-tree replaces the index alone: the files still have c2's content and HEAD stays at c2,
    // so a.md and d/x.md differ from the index, old.md is missing and later.md looks untracked.
    ASSERT_EQ(git(dir(), "read-tree " + c1), 0);
    put("a.md", "a1, the fi");  // written in part; d/x.md, old.md and later.md not reached

    ASSERT_TRUE(revision::restore_revision(dir(), c1));
    EXPECT_EQ(get("a.md"), "a1, the first version");
    EXPECT_EQ(get("d/x.md"), "x");
    EXPECT_EQ(get("old.md"), "o");
    EXPECT_FALSE(fsys::exists(dir() / "later.md"));
    // HEAD is c2, which has no old.md, so bringing that file back counts as an addition.
    EXPECT_EQ(porcelain(), "M a.md\nM d/x.md\nD later.md\nA old.md");

    // The index holds the revision's tree here too, just as after the stopped restore. That alone
    // must not let a restore through, or the user's edit would be lost.
    put("a.md", "a user's change after the restore");
    EXPECT_EQ(revision::restore_revision(dir(), c1).error(),
              (vnkn_serve::fs::FsError{"dirty_worktree", "working tree has pending changes"}));
}

TEST_F(RevisionTest, RestoreRefusesToOverwriteUntrackedFiles) {
    // Seven files, because the error names at most five of them and then ends in an ellipsis.
    for (int i = 0; i < 7; ++i) put("f" + std::to_string(i) + ".md", "committed");
    put("dir/x.md", "x");
    put("file", "f");
    std::string c1 = commit_at("c1", 1);
    ASSERT_EQ(git(dir(), "rm -q -r f0.md f1.md f2.md f3.md f4.md f5.md f6.md dir file"), 0);
    commit_at("c2", 2);
    // The same names come back as untracked files, whose content no commit holds, so overwriting
    // them could not be undone.
    for (int i = 0; i < 7; ++i) put("f" + std::to_string(i) + ".md", "untracked");
    auto r = revision::restore_revision(dir(), c1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (vnkn_serve::fs::FsError{"path_conflict", "f0.md, f1.md, f2.md, f3.md, f4.md\xE2\x80\xA6"}));
    for (int i = 0; i < 7; ++i) fsys::remove(dir() / ("f" + std::to_string(i) + ".md"));
    // The revision needs a folder under this name, so the untracked file itself is the conflict.
    put("dir", "untracked file where the revision has a folder");
    EXPECT_EQ(revision::restore_revision(dir(), c1).error(), (vnkn_serve::fs::FsError{"path_conflict", "dir"}));
    fsys::remove(dir() / "dir");
    // The reverse case: putting the revision's file in place would remove the folder, so the error
    // names the untracked file inside it.
    put("file/inner.md", "untracked file inside a folder where the revision has a file");
    EXPECT_EQ(revision::restore_revision(dir(), c1).error(),
              (vnkn_serve::fs::FsError{"path_conflict", "file/inner.md"}));
    EXPECT_EQ(get("file/inner.md"), "untracked file inside a folder where the revision has a file");
}

TEST_F(RevisionTest, RestoreOneFile) {
    put("a.md", "a1");
    std::string c1 = commit_at("c1", 1);
    put("a.md", "a2");
    put("new.md", "n");
    put("folder/x.md", "x");
    commit_at("c2", 2);
    ASSERT_TRUE(revision::restore_revision_file(dir(), c1, "a.md", false));
    EXPECT_EQ(get("a.md"), "a1");
    EXPECT_EQ(porcelain(), "M a.md");
    // The revision has no such path, so restoring it means deleting the file. The same goes for
    // the whole folder below.
    ASSERT_TRUE(revision::restore_revision_file(dir(), c1, "/new.md", false));
    EXPECT_FALSE(fsys::exists(dir() / "new.md"));
    ASSERT_TRUE(revision::restore_revision_file(dir(), c1, "folder", false));
    EXPECT_FALSE(fsys::exists(dir() / "folder"));
    put("u.md", "untracked");
    // Without force an untracked file counts as a pending change; with force it is deleted, since
    // the revision does not have it.
    EXPECT_EQ(revision::restore_revision_file(dir(), c1, "u.md", false).error(),
              (vnkn_serve::fs::FsError{"file_dirty", "file has pending changes"}));
    ASSERT_TRUE(revision::restore_revision_file(dir(), c1, "u.md", true));
    EXPECT_FALSE(fsys::exists(dir() / "u.md"));
}

TEST_F(RevisionTest, RestoreOneFileReplacesLinkNotItsTarget) {
    put("a.md", "a1");
    std::string c1 = commit_at("c1", 1);
    put("target.md", "keep me");
    fsys::remove(dir() / "a.md");
    // The link is relative and names a file beside it, so a write that followed it would change
    // target.md and leave the link in place.
    fsys::create_symlink("target.md", dir() / "a.md");
    // Force is needed because swapping the file for a link is itself a pending change.
    ASSERT_TRUE(revision::restore_revision_file(dir(), c1, "a.md", true));
    EXPECT_FALSE(fsys::is_symlink(dir() / "a.md"));
    EXPECT_EQ(get("a.md"), "a1");
    EXPECT_EQ(get("target.md"), "keep me");
    fsys::create_symlink("target.md", dir() / "gone.md");
    ASSERT_TRUE(revision::restore_revision_file(dir(), c1, "gone.md", true));
    // The link's own status is asked for, since a plain exists() would look at what the link
    // names.
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(dir() / "gone.md")));
    EXPECT_EQ(get("target.md"), "keep me");
    TempDir outside;
    fsys::create_directory_symlink(outside.path(), dir() / "out");
    // The path has no ".." and looks as if it were inside the repository, but its folder is a link
    // to one outside, so the check has to resolve links.
    EXPECT_EQ(revision::restore_revision_file(dir(), c1, "out/x.md", true).error().code, "path_escape");
    EXPECT_EQ(revision::restore_revision_file(dir(), c1, "../x.md", true).error().code, "path_escape");
}

}  // namespace

namespace {

class RevisionSupportLogTest : public RevisionTest {
protected:
    void SetUp() override {
        RevisionTest::SetUp();
        // The log lies beside the repository, not in it, where it would show up as an untracked
        // file. The repository's folder name keeps it apart from other logs in that place.
        log_ = dir().parent_path() / (dir().filename().string() + ".support.log");
        ::setenv("QULLO_SUPPORT_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QULLO_SUPPORT_LOG");
        std::error_code ec;
        // The error code form lets a log that was never written pass without an exception.
        fsys::remove(log_, ec);
    }
    fsys::path log_;
};

TEST_F(RevisionSupportLogTest, MilestonesReachTheSupportLog) {
    put("a.md", "a\n");
    std::string c1 = commit_at("c1", 1);
    ASSERT_TRUE(revision::history(dir(), std::nullopt));
    ASSERT_TRUE(revision::revision_diff(dir(), c1));
    TempDir dest;
    ASSERT_TRUE(revision::export_revision(dir(), c1, dest.path()));
    // c1 is already the current commit, yet the log line expects one file, so the count is that of
    // the revision's files and not of the changed ones.
    ASSERT_TRUE(revision::restore_revision(dir(), c1));
    std::string text = read(log_);
    std::string wd = dir().string();
    // The "-" stands for a call without a cursor. The patch line is matched only up to "bytes=",
    // so the test does not depend on the patch's size.
    for (const std::string& line : {"[sidecar][git] history ok workDir=" + wd + " offset=- n=1\n",
                                    "[sidecar][git] revision_diff ok workDir=" + wd + " oid=" + c1 + " bytes=",
                                    "[sidecar][git] export_revision ok workDir=" + wd + " oid=" + c1 +
                                        " dest=" + dest.path().string() + " files=1\n",
                                    "[sidecar][git] restore_revision ok workDir=" + wd + " oid=" + c1 + " files=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

}  // namespace

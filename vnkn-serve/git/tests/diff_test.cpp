/*
 * Checks the patch text for a work dir against strings assembled with blob ids that git itself
 * computes. A patch covers two comparisons in turn, HEAD to index and then index to work tree,
 * with untracked files shown as additions. When the requested path names an ignored new file, the
 * patch is made from the file's content instead, in a slightly different form.
 */
#include "vnkn_serve/git/diff.hpp"
#include "git_fixture.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace diff = vnkn_serve::git::diff;

class DiffTest : public RepoTest {
protected:
    std::string patch(std::optional<std::string> path = std::nullopt) {
        auto r = diff::diff(dir(), path);
        // A failure is recorded but does not stop the test; the <error> text then stands in for
        // the patch so that a missing value is not read.
        EXPECT_TRUE(r) << r.error().message;
        return r ? r->patch : std::string("<error>");
    }
    std::string blob_id(std::string_view spec) {
        std::string id = git_out(dir(), "rev-parse --short=7 " + std::string(spec));
        // Cuts git's newline. The output must not be empty, so spec has to name an existing blob,
        // such as :a.md in the index or HEAD:a.md in the commit.
        id.pop_back();
        return id;
    }
};

TEST_F(DiffTest, CleanTreeIsEmpty) {
    put("a.md", "a\n");
    commit_all("c1");
    EXPECT_EQ(patch(), "");
}

TEST_F(DiffTest, StagedThenUnstagedSeparatedByOneEmptyLine) {
    put("a.md", "one\ntwo\n");
    commit_all("c1");
    put("a.md", "one\nTWO\n");
    ASSERT_EQ(git(dir(), "add a.md"), 0);
    std::string staged_id = blob_id(":a.md");
    put("a.md", "ONE\nTWO\n");
    std::string base = blob_id("HEAD:a.md");
    std::string now = git_out(dir(), "hash-object a.md").substr(0, 7);
    // The staged blob is the new side of the first patch and the old side of the second, which is
    // why the second shows TWO as unchanged context.
    EXPECT_EQ(patch(), "diff --git a/a.md b/a.md\nindex " + base + ".." + staged_id +
                           " 100644\n--- a/a.md\n+++ b/a.md\n@@ -1,2 +1,2 @@\n one\n-two\n+TWO\n"
                           "\n"
                           "diff --git a/a.md b/a.md\nindex " +
                           staged_id + ".." + now +
                           " 100644\n--- a/a.md\n+++ b/a.md\n@@ -1,2 +1,2 @@\n-one\n+ONE\n TWO\n");
}

TEST_F(DiffTest, UntrackedFolderShowsFilesAsAdded) {
    put("a.md", "a\n");
    commit_all("c1");
    put("new/deep/x.md", "x\ny");
    std::string id = git_out(dir(), "hash-object new/deep/x.md").substr(0, 7);
    EXPECT_EQ(patch(),
              "diff --git a/new/deep/x.md b/new/deep/x.md\nnew file mode 100644\nindex 0000000.." + id +
                  "\n--- /dev/null\n+++ b/new/deep/x.md\n@@ -0,0 +1,2 @@\n+x\n+y\n\\ No newline at end of file\n");
}

TEST_F(DiffTest, RepositoryWithoutCommitsComparesWithEmptyTree) {
    put("a.md", "a\n");
    ASSERT_EQ(git(dir(), "add a.md"), 0);
    std::string id = blob_id(":a.md");
    // A hunk range of one line leaves out its count: +1, not +1,1.
    EXPECT_EQ(patch(), "diff --git a/a.md b/a.md\nnew file mode 100644\nindex 0000000.." + id +
                           "\n--- /dev/null\n+++ b/a.md\n@@ -0,0 +1 @@\n+a\n");
}

TEST_F(DiffTest, PathLimitsAndFolderPath) {
    put("d/a.md", "a\n");
    put("d/b.md", "b\n");
    put("c.md", "c\n");
    commit_all("c1");
    put("d/a.md", "a2\n");
    put("d/b.md", "b2\n");
    put("c.md", "c2\n");
    std::string folder = patch("d");
    EXPECT_NE(folder.find("a/d/a.md"), std::string::npos);
    EXPECT_NE(folder.find("a/d/b.md"), std::string::npos);
    EXPECT_EQ(folder.find("c.md"), std::string::npos);
    // An empty path sets no limit, the same as passing no path.
    EXPECT_EQ(patch(""), patch());
}

TEST_F(DiffTest, IgnoredNewFileIsSynthesized) {
    put(".gitignore", "*.log\n");
    commit_all("c1");
    put("x.log", "first\nsecond");
    EXPECT_EQ(patch(), "");
    // This form has no index line and no marker for the missing final newline, yet "second" still
    // counts as a line, giving +1,2.
    EXPECT_EQ(patch("x.log"),
              "diff --git a/x.log b/x.log\nnew file mode 100644\n--- /dev/null\n+++ b/x.log\n"
              "@@ -0,0 +1,2 @@\n+first\n+second\n");
    put("empty.log", "");
    EXPECT_EQ(
        patch("empty.log"),
        "diff --git a/empty.log b/empty.log\nnew file mode 100644\n--- /dev/null\n+++ b/empty.log\n@@ -0,0 +1,0 @@\n");
    put("bin.log", std::string("a\0b", 3));
    EXPECT_EQ(patch("bin.log"),
              "diff --git a/bin.log b/bin.log\nnew file mode 100644\nBinary files /dev/null and b/bin.log differ\n");
}

TEST_F(DiffTest, SynthesisRefusesPathsLeavingTheWorkDir) {
    put("a.md", "a\n");
    commit_all("c1");
    auto r = diff::diff(dir(), std::string("../outside.md"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "path_escape");
}

}  // namespace

// Which notes a lint run reads, and the automatic fix of changed notes.

#include <gtest/gtest.h>

#include <algorithm>

#include "lint_support.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/lint.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/engine.hpp"

namespace {

namespace fs = std::filesystem;
using lint_test::matches;
using vantle_publish::lint::MetaLintBatch;

// The scan gives notes in file system order, which differs between machines, so the paths are
// sorted before they are compared.
std::vector<std::string> scanned(const MetaLintBatch& batch) {
    std::vector<std::string> out;
    for (const auto& file : batch.list.files) {
        auto rel = file.work_rel_path(batch.work_dir);
        // The message after << is evaluated only when the expectation fails, so error() is not
        // asked of a good result.
        EXPECT_TRUE(rel) << rel.error().message();
        out.push_back(rel.value_or(""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Paths = std::vector<std::string>;

TEST(FrontmatterScan, NotesTheIndexAdmits) {
    test_support::TempDir dir;
    // The workspace itself lies below folders the index would leave out inside it.
    const fs::path work = dir.mkdir("dist/.x/work");
    // One name for each reason to be left out: another extension, a hidden file or folder, and the
    // folders "__vantle", "dist" and "node_modules". Names with a single leading underscore are
    // admitted.
    for (const char* rel : {"a.md", "B.MD", "sub/c.md", "_nav.md", "_drafts/d.md", "notes.txt", "x.markdown",
                            ".hidden/e.md", "sub/.f.md", "__vantle/g.md", "dist/h.md", "node_modules/i.md"})
        dir.write("dist/.x/work/" + std::string(rel), "x");
    // The link points at an admitted note, so following it would show up as an extra "link.md" in
    // the result.
    fs::create_symlink(work / "a.md", work / "link.md");
    auto batch = MetaLintBatch::scan(work, std::nullopt);
    ASSERT_TRUE(batch) << batch.error().display_chain();
    // Byte order puts capitals first, then "_", then small letters.
    EXPECT_EQ(scanned(*batch), (Paths{"B.MD", "_drafts/d.md", "_nav.md", "a.md", "sub/c.md"}));
    EXPECT_EQ(batch->work_dir, work);
}

TEST(FrontmatterScan, RootsAndOnePath) {
    test_support::TempDir dir;
    dir.write("w/a.md", "---\nid: a\n---\n");
    dir.write("w/.hidden/b.md", "x");
    dir.write("w/t.txt", "x");
    dir.write("outside.md", "x");
    const fs::path work = dir / "w";

    // A root that does not exist is an empty workspace, not a failure.
    const auto missing = MetaLintBatch::scan(dir / "nope", std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->list.files.empty());

    const auto text = MetaLintBatch::scan(work / "t.txt", std::nullopt);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "file is not a markdown: " + (work / "t.txt").string());
    const auto note = MetaLintBatch::scan(work / "a.md", std::nullopt);
    ASSERT_TRUE(note);
    ASSERT_EQ(note->list.files.size(), 1u);

    // Leading slashes are dropped and the rest is taken below the workspace. A single path skips
    // the Markdown test, so t.txt is found, but not the ignore rule, so .hidden/b.md gives an
    // empty batch just as the missing gone.md does.
    struct Case {
        std::string only;
        Paths found;
    } cases[] = {
        {"a.md", {"a.md"}}, {"/a.md", {"a.md"}}, {"//t.txt", {"t.txt"}}, {"gone.md", {}}, {".hidden/b.md", {}},
    };
    for (const auto& c : cases) {
        auto batch = MetaLintBatch::scan(work, c.only);
        ASSERT_TRUE(batch) << c.only << ": " << batch.error().display_chain();
        EXPECT_EQ(scanned(*batch), c.found) << c.only;
    }
    // A path leading out of the workspace is refused, never read.
    for (const char* out : {"../outside.md", "/../outside.md", "a/../../outside.md"}) {
        // The target exists, so the refusal comes from the path itself. In "a/../../outside.md"
        // the first ".." only undoes "a" and the second one leaves the workspace.
        auto refused = MetaLintBatch::scan(work, std::string(out));
        ASSERT_FALSE(refused) << out;
        EXPECT_EQ(refused.error().message(), "path escapes work-dir") << out;
    }
}

TEST(FrontmatterBatch, WriteBackIfNeeded) {
    test_support::TempDir dir;
    dir.write("fine.md", "---\nid: f\ncreated_at: c\n---\n");
    dir.write("fix.md", "plain");
    auto batch = MetaLintBatch::scan(dir.path(), std::nullopt);
    ASSERT_TRUE(batch);
    batch->lint_all();
    for (const auto& file : batch->list.files) {
        auto wrote = batch->write_back_if_needed(file);
        ASSERT_TRUE(wrote);
        // The value "c" is no date, yet fine.md has no finding: created_at only has to be present
        // as text. So only fix.md is written.
        EXPECT_EQ(*wrote, file.path.filename() == "fix.md") << file.path;
    }
    // A new block is followed by two blank lines before the old text.
    EXPECT_TRUE(matches(dir.read("fix.md"), "---\nid: {id}\ncreated_at: {now}\n---\n\n\nplain"));
    EXPECT_EQ(dir.read("fine.md"), "---\nid: f\ncreated_at: c\n---\n");
}

class AutoFix : public ::testing::Test {
protected:
    // Set up here rather than in a constructor because ASSERT_TRUE returns from the function,
    // which a constructor does not allow.
    void SetUp() override {
        vantle_publish::serve::ServeArgs args;
        args.work_dir = dir.str();
        auto made = vantle_publish::publish_runtime::PublishRuntime::from_filesystem(args);
        ASSERT_TRUE(made) << made.error().display_chain();
        runtime = *made;
    }
    // Reports the given paths as one batch of changes, judged by the runtime's current engine and
    // index.
    base::Result<void> fix(std::vector<fs::path> paths) const {
        const auto& engine = *runtime->engine();
        return vantle_publish::lint::auto_fix_on_update(paths, engine, *engine.index(), dir.path());
    }
    // Declared before the runtime, so the folder is destroyed after the fixture has let go of the
    // runtime.
    test_support::TempDir dir;
    std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime> runtime;
};

TEST_F(AutoFix, OneRewritePerChange) {
    const fs::path note = dir.write("n.md", "---\nid: n1\ncreated_at: 2024-01-01T00:00:00+00:00\n---\nbody\n");
    const fs::path other = dir.write("o.md", "---\nid: n1\n---\n");
    // The missing file, the folder and the text file are passed over without failing the batch.
    // The order matters: n.md comes first and so keeps the id "n1" that o.md shares.
    ASSERT_TRUE(fix({note, other, dir / "gone.md", dir.path(), dir.write("t.txt", "x")}));
    const std::string fixed = dir.read("n.md");
    // The id and creation time were sound, so the one change is a new updated_at line after
    // created_at.
    EXPECT_TRUE(matches(fixed, "---\nid: n1\ncreated_at: 2024-01-01T00:00:00+00:00\nupdated_at: {now}\n---\nbody\n"))
        << fixed;
    // The second note of the batch repeats the first one's id.
    EXPECT_TRUE(matches(dir.read("o.md"), "---\nid: {id}\ncreated_at: {now}\nupdated_at: {now}\n---\n"));
    EXPECT_EQ(dir.read("t.txt"), "x");

    // The change report of the fix's own write changes nothing: the cycle ends there.
    const std::string fixed_other = dir.read("o.md");
    // Both notes go in again exactly as the first call left them, and must stay equal to the byte,
    // including the new id of o.md.
    ASSERT_TRUE(fix({note, other}));
    EXPECT_EQ(dir.read("n.md"), fixed);
    EXPECT_EQ(dir.read("o.md"), fixed_other);

    // A change by the user is handled again.
    dir.write("n.md", "---\nid: n1\ncreated_at: 2024-01-01T00:00:00+00:00\nupdated_at: x\n---\nedited\n");
    ASSERT_TRUE(fix({note}));
    // The old value "x" is no date, and it is replaced all the same.
    EXPECT_TRUE(matches(dir.read("n.md"),
                        "---\nid: n1\ncreated_at: 2024-01-01T00:00:00+00:00\nupdated_at: {now}\n---\nedited\n"));
}

TEST_F(AutoFix, UnreadableNoteEndsTheBatch) {
    // The byte E9 opens a multi-byte sequence that never continues, so the text is not valid
    // UTF-8.
    const fs::path note = dir.write("bad.md", "caf\xe9");
    const auto failed = fix({note});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "read file failed: " + note.string());
}

}  // namespace

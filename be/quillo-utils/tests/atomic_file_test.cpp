/*
 * Replaces, creates, renames and clears files in a fresh temporary folder per test, then checks
 * what is left on disk. Most calls under test return an error code, so ASSERT_FALSE around one
 * means it succeeded. Content is read back with slurp, and entries_in counts the names beside it,
 * so a forgotten temporary file shows up as a wrong count. The later tests take a FileSeen through
 * seen_now, change the file or leave it, and hand that record to a conditional write, which must
 * answer written or changed accordingly.
 */
#include "quillo_utils/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

using test_support::TempDir;
namespace {

namespace sfs = std::filesystem;
using namespace vnkn_serve::fs;

// Reads in binary, so the comparison sees the exact bytes. A file that cannot be opened gives "",
// just like an empty one, so a check against "" does not prove that the file exists.
std::string slurp(const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts direct entries, hidden names and links included, without going into subfolders. The
// directory_iterator constructor throws when dir is missing, so a count of 0 also shows that the
// folder is there.
std::size_t entries_in(const sfs::path& dir) {
    return static_cast<std::size_t>(std::distance(sfs::directory_iterator(dir), sfs::directory_iterator()));
}

TEST(AtomicFile, ReplaceCreatesAndReplacesLeavingNoTemporaryFile) {
    TempDir t;
    const auto target = t.path() / "a.md";
    ASSERT_FALSE(replace_file(target, "one"));
    EXPECT_EQ(slurp(target), "one");
    // Mode 0640 is set by hand so that the check after the second write can tell permissions taken
    // over from the old file from those a new file would get by default.
    sfs::permissions(target, sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::group_read);
    ASSERT_FALSE(replace_file(target, "two, longer"));
    EXPECT_EQ(slurp(target), "two, longer");
    EXPECT_EQ(sfs::status(target).permissions(),
              sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::group_read);
    // The one entry is a.md itself; a temporary file left by either replacement would make it 2.
    EXPECT_EQ(entries_in(t.path()), 1u);
}

// Both flush modes must give the same visible result. Whether the bytes would survive a power loss
// cannot be seen from here.
TEST(AtomicFile, ReplaceFromPartsWritesThemInOrderWithEitherFlush) {
    for (Flush flush : {Flush::durable, Flush::cached}) {
        TempDir t;
        const auto target = t.path() / "a.json";
        t.write("a.json", "old content");
        // The empty part adds nothing and must not end the writing early: the six parts join to
        // [one,two].
        const std::string_view parts[] = {"[", "", "one", ",", "two", "]"};
        ASSERT_FALSE(replace_file(target, std::span<const std::string_view>(parts), flush));
        EXPECT_EQ(slurp(target), "[one,two]");
        // A list with no parts is still a replacement: the old text goes and the file becomes
        // empty, rather than being left as it was.
        ASSERT_FALSE(replace_file(target, std::span<const std::string_view>(), flush));
        EXPECT_EQ(slurp(target), "");
        EXPECT_EQ(entries_in(t.path()), 1u);
        // The parent folder does not exist, and a replacement must report that instead of making
        // the folder.
        EXPECT_TRUE(replace_file(t.path() / "missing/a.json", std::span<const std::string_view>(parts), flush));
    }
}

TEST(AtomicFile, ReplacementsAtAFolderReplaceLinksThemselvesWithEitherFlush) {
    for (Flush flush : {Flush::durable, Flush::cached}) {
        TempDir t;
        t.write("outside.md", "keep");
        sfs::create_directory(t.path() / "dir");
        // The link leads out of dir to outside.md, so writing through it would change a file the
        // caller never named.
        sfs::create_symlink(t.path() / "outside.md", t.path() / "dir/link.md");
        base::os::UniqueFd dir(::open((t.path() / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_FALSE(replace_file_at(dir.get(), "link.md", "new", -1, flush));
        ASSERT_FALSE(replace_file_at(dir.get(), "fresh.md", "one", -1, flush));
        // slurp follows links, so reading "new" from link.md would also succeed if the text had
        // gone through to outside.md. This check and the one on outside.md rule that out.
        EXPECT_FALSE(sfs::is_symlink(t.path() / "dir/link.md"));
        EXPECT_EQ(slurp(t.path() / "dir/link.md"), "new");
        EXPECT_EQ(slurp(t.path() / "dir/fresh.md"), "one");
        EXPECT_EQ(slurp(t.path() / "outside.md"), "keep");
        // link.md and fresh.md are the two; a temporary file beside them would make it 3.
        EXPECT_EQ(entries_in(t.path() / "dir"), 2u);
    }
}

TEST(AtomicFile, StagedReplacementTouchesNothingUntilItsCommit) {
    TempDir t;
    const auto target = t.path() / "a.typ";
    ASSERT_FALSE(replace_file(target, "old"));
    sfs::permissions(target, sfs::perms::owner_read | sfs::perms::owner_write);
    {
        // Leaving this block without a commit destroys the staged file, and the destructor has to
        // remove what was staged. The count of 1 after the block checks that.
        auto dropped = StagedFile::write(target, "never");
        ASSERT_TRUE(dropped.has_value());
        EXPECT_EQ(slurp(target), "old");
    }
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries_in(t.path()), 1u);

    auto staged = StagedFile::write(target, "new, longer");
    ASSERT_TRUE(staged.has_value());
    // The text is already staged here, yet a reader still gets the old content; the switch happens
    // in commit().
    EXPECT_EQ(slurp(target), "old");
    ASSERT_FALSE(staged->commit());
    EXPECT_EQ(slurp(target), "new, longer");
    EXPECT_EQ(sfs::status(target).permissions(), sfs::perms::owner_read | sfs::perms::owner_write);
    EXPECT_EQ(entries_in(t.path()), 1u);
    EXPECT_TRUE(staged->commit());  // once only

    // With no old file to replace, the name itself must stay absent until the commit, so nobody
    // can find a half-written b.typ.
    auto fresh = StagedFile::write(t.path() / "b.typ", "b");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(sfs::exists(t.path() / "b.typ"));
    ASSERT_FALSE(fresh->commit());
    EXPECT_EQ(slurp(t.path() / "b.typ"), "b");
    // A missing folder is reported by write() itself, before there is anything to commit.
    EXPECT_EQ(StagedFile::write(t.path() / "missing/c.typ", "c").error(), std::errc::no_such_file_or_directory);
}

// Here the text arrives through append() in pieces, and the target is given as an open folder plus
// a name instead of a path.
TEST(AtomicFile, StagedFileWrittenCallByCallTakesItsPlaceOnlyAtItsCommit) {
    TempDir t;
    const auto target = t.path() / "a.docx";
    ASSERT_FALSE(replace_file(target, "old"));
    base::os::UniqueFd dir(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    {
        // A started file that already holds text must vanish like a fully written one when it is
        // dropped, without touching a.docx.
        auto dropped = StagedFile::begin_at(dir.get(), "a.docx");
        ASSERT_TRUE(dropped.has_value());
        ASSERT_FALSE(dropped->append("never"));
    }
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries_in(t.path()), 1u);

    auto staged = StagedFile::begin_at(dir.get(), "a.docx");
    ASSERT_TRUE(staged.has_value());
    ASSERT_FALSE(staged->append("new, "));
    // Appending nothing succeeds and leaves the staged text as it is, so callers need not filter
    // out empty pieces.
    ASSERT_FALSE(staged->append(""));
    ASSERT_FALSE(staged->append("call by call"));
    EXPECT_EQ(slurp(target), "old");
    ASSERT_FALSE(staged->commit());
    EXPECT_EQ(slurp(target), "new, call by call");
    EXPECT_EQ(entries_in(t.path()), 1u);
    EXPECT_TRUE(staged->append("late"));  // after the commit
    // An append that still got through to the committed file would show up here as extra text.
    EXPECT_EQ(slurp(target), "new, call by call");
}

// A file cannot be renamed over a folder. The error must reach the caller, and the temporary file
// has to be cleaned up on this failing path too: the one entry left is d.
TEST(AtomicFile, ReplaceOverAFolderFailsAndLeavesItAlone) {
    TempDir t;
    t.write("d/inner.txt", "x");
    auto ec = replace_file(t.path() / "d", "text");
    EXPECT_EQ(ec, std::errc::is_a_directory);
    EXPECT_EQ(slurp(t.path() / "d/inner.txt"), "x");
    EXPECT_EQ(entries_in(t.path()), 1u);
}

TEST(AtomicFile, CreateNeverTouchesAnExistingEntry) {
    TempDir t;
    t.write("old.md", "keep me");
    // The link points at a name that does not exist. Following it would make the path look free
    // and create the file at "missing"; the name "dangling" is taken all the same.
    sfs::create_symlink(t.path() / "missing", t.path() / "dangling");
    // Empty text is tried as well, since creating an empty file could otherwise take a path that
    // skips the check for an existing entry.
    for (const char* bytes : {"", "new"}) {
        EXPECT_EQ(create_new_file(t.path() / "old.md", bytes), std::errc::file_exists) << bytes;
        EXPECT_EQ(create_new_file(t.path() / "dangling", bytes), std::errc::file_exists) << bytes;
    }
    EXPECT_EQ(slurp(t.path() / "old.md"), "keep me");
    EXPECT_FALSE(sfs::exists(t.path() / "missing"));
    ASSERT_FALSE(create_new_file(t.path() / "fresh.md", "---\nid: 1\n---\n"));
    EXPECT_EQ(slurp(t.path() / "fresh.md"), "---\nid: 1\n---\n");
    ASSERT_FALSE(create_new_file(t.path() / "empty.txt", ""));
    EXPECT_EQ(sfs::file_size(t.path() / "empty.txt"), 0u);
    // The four are old.md, dangling, fresh.md and empty.txt, so neither the refused nor the
    // successful calls left a temporary file.
    EXPECT_EQ(entries_in(t.path()), 4u);
}

TEST(AtomicFile, RenameRefusesAnExistingTargetAndMovesLinksThemselves) {
    TempDir t;
    t.write("a.md", "a");
    t.write("b.md", "b");
    // A plain rename would silently replace b.md here; both files must keep their own text after
    // the refusal.
    EXPECT_EQ(rename_no_replace(t.path() / "a.md", t.path() / "b.md"), std::errc::file_exists);
    EXPECT_EQ(slurp(t.path() / "b.md"), "b");
    EXPECT_EQ(slurp(t.path() / "a.md"), "a");

    t.mkdir("empty");
    t.write("full/x", "x");
    // POSIX rename lets a folder take the place of an empty folder, so an empty target is the case
    // where a plain rename would succeed.
    EXPECT_EQ(rename_no_replace(t.path() / "full", t.path() / "empty"), std::errc::file_exists);

    // The target is relative to the link's own folder. "moved" lies in that same folder, so the
    // link still leads to a.md after the rename.
    sfs::create_symlink("a.md", t.path() / "link");
    ASSERT_FALSE(rename_no_replace(t.path() / "link", t.path() / "moved"));
    EXPECT_TRUE(sfs::is_symlink(t.path() / "moved"));
    EXPECT_EQ(slurp(t.path() / "a.md"), "a");
    // exists() on a path follows links, so symlink_status is used to ask about the entry itself.
    EXPECT_FALSE(sfs::exists(sfs::symlink_status(t.path() / "link")));
}

TEST(AtomicFile, MadeDirsAreTakenBackUnlessKept) {
    TempDir t;
    {
        // The destructor of MadeDirs takes the folders back, so the end of each block is part of
        // the test. In an empty folder a/b/c needs a, a/b and a/b/c, hence the count of 3.
        MadeDirs dirs;
        ASSERT_FALSE(dirs.create(t.path() / "a/b/c"));
        EXPECT_EQ(dirs.count(), 3u);
        EXPECT_TRUE(sfs::is_directory(t.path() / "a/b/c"));
    }
    EXPECT_FALSE(sfs::exists(t.path() / "a"));
    {
        MadeDirs dirs;
        // Taking back stops at a folder that is not empty: b holds nothing and goes, while a now
        // holds a file this object did not make.
        ASSERT_FALSE(dirs.create(t.path() / "a/b"));
        t.write("a/someone-else.txt", "x");  // appeared meanwhile: a stays
    }
    EXPECT_TRUE(sfs::exists(t.path() / "a/someone-else.txt"));
    EXPECT_FALSE(sfs::exists(t.path() / "a/b"));
    {
        MadeDirs dirs;
        ASSERT_FALSE(dirs.create(t.path() / "k/l"));
        // After keep() the destructor must leave the folders where they are.
        dirs.keep();
    }
    EXPECT_TRUE(sfs::is_directory(t.path() / "k/l"));

    t.write("file", "x");
    MadeDirs dirs;
    // A file where the folder should be and a file in the middle of the path give different
    // errors. Neither call makes anything, so the count stays 0 and nothing would be taken back.
    EXPECT_EQ(dirs.create(t.path() / "file"), std::errc::file_exists);
    EXPECT_EQ(dirs.create(t.path() / "file/sub"), std::errc::not_a_directory);
    EXPECT_EQ(dirs.count(), 0u);
}

}  // namespace

namespace conditional_write {

using namespace vnkn_serve::fs;

// The file at `p` as a read of it finds it.
FileSeen seen_now(const sfs::path& p) {
    struct stat st{};
    // ASSERT_EQ cannot be used in a function that returns a value. A failed stat is recorded as a
    // test failure, and the code goes on with the zeroed struct.
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Both the metadata and the text go into the record, because an edit in place can leave size
    // and modification time as they were.
    return FileSeen::of(st, slurp(p));
}

// A conditional replacement writes only over the file that was read: a save renamed over it, one
// written in place with the same size and time, or its removal since the read leave it as it is.
TEST(AtomicFile, ReplaceIfUnchangedWritesOnlyOverTheFileRead) {
    TempDir t;
    const auto note = t.write("n.md", "read");
    const base::os::UniqueFd dir(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const base::os::UniqueFd staging_root(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The staging folder is made inside the root, hence on the same filesystem as the note, which
    // renames need. It is declared after staging_root so that it is destroyed while that
    // descriptor is still open.
    StagingFolder staging(staging_root.get());
    WriteTurns turns;

    auto seen = seen_now(note);
    auto same = replace_file_if_unchanged_at(dir.get(), "n.md", "new", seen, staging.fd(), &turns);
    // The result has two levels: this check says that no error occurred, and the value then tells
    // whether the text was written or the file had changed.
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, Committed::written);
    EXPECT_EQ(slurp(note), "new");

    // The record is taken afresh before each case, since the case before it changed the file and
    // an old record would be refused for the wrong reason.
    seen = seen_now(note);
    const auto saved = t.write("saved.tmp", "saved by another program");
    // The rename puts a different file under the same name, which is how many editors save. The
    // record still describes the file that was there before.
    sfs::rename(saved, note);
    auto renamed = replace_file_if_unchanged_at(dir.get(), "n.md", "lost?", seen, staging.fd(), &turns);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(*renamed, Committed::changed);
    EXPECT_EQ(slurp(note), "saved by another program");

    seen = seen_now(note);
    struct stat before{};
    ::stat(note.c_str(), &before);
    // Opening with "in" keeps the stream from truncating, so five bytes overwrite "saved" and the
    // rest stays. The unnamed stream closes at the end of the statement, before the times are put
    // back.
    std::ofstream(note, std::ios::binary | std::ios::in) << "SAVED";  // in place, same size
    // Access and modification time are restored after the write, so these and the size match the
    // record again; the content still differs.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, note.c_str(), times, 0);
    auto in_place = replace_file_if_unchanged_at(dir.get(), "n.md", "lost?", seen, staging.fd(), &turns);
    ASSERT_TRUE(in_place);
    EXPECT_EQ(*in_place, Committed::changed);
    EXPECT_EQ(slurp(note), "SAVED by another program");

    seen = seen_now(note);
    // A file removed since the read counts as changed. Writing it anyway would bring back a note
    // that someone deleted.
    sfs::remove(note);
    auto removed = replace_file_if_unchanged_at(dir.get(), "n.md", "lost?", seen, staging.fd(), &turns);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, Committed::changed);
    EXPECT_FALSE(sfs::exists(note));
    // The staging folder is still in use here, so it exists but must be empty: the three refused
    // writes removed their staged text as well as the successful one.
    EXPECT_EQ(entries_in(t.path() / std::string(kStagingPrefix)), 0u);
}

// Staged files committed with their folders' flushes and old files' removals left to one
// CommitBatch are in place at once, a file changed since its read is still left as it is, and
// nothing of the old files is left once the batch is finished.
TEST(AtomicFile, CommitsLeavingTheFolderFlushKeepTheirChecks) {
    TempDir t;
    const auto a = t.write("a.md", "a");
    const auto b = t.write("b.md", "b");
    const base::os::UniqueFd dir(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const base::os::UniqueFd staging_root(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    StagingFolder staging(staging_root.get());
    // The callback appends to this vector, so it is declared before the batch that holds the
    // callback and outlives it.
    std::vector<std::thread> removers;
    CommitBatch batch([&](std::function<void()> work) { removers.emplace_back(std::move(work)); });
    const auto seen_a = seen_now(a), seen_b = seen_now(b);
    auto staged_a = StagedFile::write_at(dir.get(), "a.md", "new a", staging.fd());
    auto staged_b = StagedFile::write_at(dir.get(), "b.md", "new b", staging.fd());
    ASSERT_TRUE(staged_a && staged_b);
    // b.md is replaced after both the read and the staging, so the comparison has to happen at the
    // commit to notice it.
    const auto saved = t.write("saved.tmp", "saved b");
    sfs::rename(saved, b);
    auto put_a = staged_a->commit_if_unchanged(seen_a, nullptr, &batch);
    auto put_b = staged_b->commit_if_unchanged(seen_b, nullptr, &batch);
    ASSERT_TRUE(put_a && put_b);
    EXPECT_EQ(*put_a, Committed::written);
    EXPECT_EQ(*put_b, Committed::changed);
    EXPECT_EQ(slurp(a), "new a");
    EXPECT_EQ(slurp(b), "saved b");
    // finish() comes before the joins because it may still hand out work, and a vector that grows
    // during the loop would invalidate its iterators. Each thread must then be joined, as
    // destroying a joinable std::thread ends the process.
    batch.finish();
    for (auto& remover : removers) remover.join();
    // The whole batch hands out one piece of background work, although two commits went through
    // it.
    EXPECT_EQ(removers.size(), 1u);
    EXPECT_EQ(entries_in(t.path() / std::string(kStagingPrefix)), 0u);
}

// While a change uses the staging folder, what lies in it may be that change's even when nobody
// locks it (the old file a conditional commit swapped out, until it checks it): another change
// opening the folder then leaves it, and so does remove_left_over. Once no change uses it, the
// next one clears it.
TEST(AtomicFile, TheStagingFolderIsClearedOnlyWhenNoChangeUsesIt) {
    TempDir t;
    const base::os::UniqueFd root(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const sfs::path folder = t.path() / std::string(kStagingPrefix);
    {
        StagingFolder first(root.get());
        ASSERT_GE(first.fd(), 0);
        // This stands in for an old file that a commit has just swapped out: it lies in the
        // staging folder and nobody holds a lock on it.
        const auto swapped_out = t.write(std::string(kStagingPrefix) + "/.swapped", "a save");
        {
            // The second user opens and closes while the first is alive, so neither its
            // constructor nor its destructor may clear the folder.
            StagingFolder second(root.get());
            EXPECT_GE(second.fd(), 0);
        }
        remove_left_over(t.path(), kStagingPrefix);
        EXPECT_EQ(slurp(swapped_out), "a save");
    }
    // The first user was the last one to leave, yet its destructor keeps a folder that still has
    // something in it. Clearing is left to the next opening.
    ASSERT_TRUE(sfs::exists(folder / ".swapped"));
    {
        StagingFolder alone(root.get());
        ASSERT_GE(alone.fd(), 0);
        // Opening with nobody else inside has removed .swapped. The folder itself goes when this
        // user closes, since it is empty by then.
        EXPECT_EQ(entries_in(folder), 0u);
    }
    EXPECT_FALSE(sfs::exists(folder));
}

// What killed writers left is removed; what a live holder holds stays.
TEST(AtomicFile, RemoveLeftOverSparesWhatIsHeld) {
    TempDir t;
    t.write(".quillo-tmp-theme-a-XXXXXX/content/f", "x");
    t.write(".quillo-tmp-theme-b-XXXXXX/content/f", "x");
    t.write("paper/vantle-theme.yaml", "theme");
    // The hold lasts as long as the returned object, so it needs a name; an ignored result would
    // be destroyed before the next line.
    const auto held = hold_in_use(t.path() / ".quillo-tmp-theme-b-XXXXXX");
    // The prefix selects the candidates, so paper stays without being held. Of the two that match,
    // the held one must keep its content too.
    remove_left_over(t.path(), kStagingPrefix);
    EXPECT_FALSE(sfs::exists(t.path() / ".quillo-tmp-theme-a-XXXXXX"));
    EXPECT_TRUE(sfs::exists(t.path() / ".quillo-tmp-theme-b-XXXXXX/content/f"));
    EXPECT_TRUE(sfs::exists(t.path() / "paper/vantle-theme.yaml"));
}

}  // namespace conditional_write

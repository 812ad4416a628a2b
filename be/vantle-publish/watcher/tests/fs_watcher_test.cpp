// The inotify watcher on real folders: categories, rename pairing, recursion and its limits.

#include "watcher/fs_events/fs_watcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/temp_dir.hpp"
#include "vantle_publish/ignore.hpp"
#include "vantle_publish/testing/watch_probe.hpp"

namespace vantle_publish::watcher::fs_events {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// FsEvent; failed comparisons then show category and paths.
void PrintTo(const FsEvent& event, std::ostream* out) { *out << debug_text(event); }
}  // namespace vantle_publish::watcher::fs_events

namespace {

namespace sfs = std::filesystem;
using namespace std::chrono_literals;
using vantle_publish::watcher::fs_events::Category;
using vantle_publish::watcher::fs_events::FsEvent;
using vantle_publish::watcher::fs_events::FsWatcher;

// Every event and error report the watcher delivers.
class Collected {
public:
    // Runs on the watcher's thread while the test waits in until, hence the lock; the waiter is
    // notified after the lock is released, so it does not wake just to block on it.
    void add(base::Result<FsEvent> event) {
        {
            std::lock_guard lock(mutex_);
            if (event)
                events_.push_back(std::move(*event));
            else
                errors_.push_back(event.error().display_chain());
        }
        arrived_.notify_all();
    }
    // The events up to the first equal to `last`, waiting for it; `last` left out.
    std::vector<FsEvent> until(const FsEvent& last) {
        std::unique_lock lock(mutex_);
        // The search starts at taken_, so an event handed out by an earlier call cannot satisfy
        // this one.
        const bool seen = arrived_.wait_for(
            lock, 10s, [&] { return std::find(events_.begin() + taken_, events_.end(), last) != events_.end(); });
        EXPECT_TRUE(seen) << "never reported: " << debug_text(last);
        const auto end = std::find(events_.begin() + taken_, events_.end(), last);
        std::vector<FsEvent> out(events_.begin() + taken_, end);
        // Skips past `last` as well: with {A, mark} and taken_ at 0, the call returns {A} and sets
        // taken_ to 2. After a timeout it is set to the size instead, one less than the usual
        // step, so it never passes the end.
        taken_ = static_cast<std::size_t>(end - events_.begin()) + (end == events_.end() ? 0 : 1);
        return out;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<FsEvent> events_;
    std::vector<std::string> errors_;
    // Index of the first event that no call of until has handed out yet.
    std::size_t taken_ = 0;
};

class FsWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback holds its own shared_ptr to the collector, so the collector lives as long
        // as the callback does.
        auto made = FsWatcher::create(
            [seen = seen_](base::Result<FsEvent> e) { seen->add(std::move(e)); },
            [](const sfs::path& relative) { return vantle_publish::ignore::notify_ignore(relative); });
        ASSERT_TRUE(made) << made.error().display_chain();
        watcher_ = std::move(*made);
    }
    // Kept out of SetUp so that a test can first lay out files and folders whose creation must not
    // be reported.
    void watch_root() {
        auto watched = watcher_->watch(dir_.path());
        ASSERT_TRUE(watched) << watched.error().display_chain();
    }
    // The events reported before a link made afterwards (one event, no watch): all of those of
    // what came before, each run of equal events once.
    std::vector<FsEvent> events_so_far() {
        // The kernel queues changes in order, so once the mark is reported, everything before it
        // has been too. The counter gives each mark a new name, and a dangling link brings a
        // single Created, whereas writing a file would leave more events behind for the next call.
        const auto mark = dir_.path() / ("mark" + std::to_string(++marks_));
        sfs::create_symlink("nowhere", mark);
        auto events = seen_->until({Category::Created, {mark}});
        // One write can bring several IN_MODIFY records and an IN_CLOSE_WRITE, all reported as
        // ModifiedData. Only neighbours are merged: {M, M, R, M} becomes {M, R, M}.
        events.erase(std::unique(events.begin(), events.end()), events.end());
        return events;
    }

    test_support::TempDir dir_{"quillo-fs-watcher"};
    std::shared_ptr<Collected> seen_ = std::make_shared<Collected>();
    // Declared after dir_ and therefore destroyed before it: the thread is joined before the
    // temporary folder goes away.
    std::unique_ptr<FsWatcher> watcher_;
    int marks_ = 0;
};

TEST_F(FsWatcherTest, ReportsEachChangeWithItsCategory) {
    const auto a = dir_.write("notes/a.md", "a");
    const test_support::TempDir outside_dir("quillo-fs-outside");
    const auto outside = outside_dir.path();
    const auto away = outside_dir.write("away.md", "x");
    watch_root();
    const auto b = dir_ / "notes/b.md";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<FsEvent> events;
    };
    // The cases depend on their order, each starting from what the one before left: a becomes b, b
    // leaves, away.md arrives as a, and a is removed.
    const std::vector<Case> cases = {
        {"write", [&] { watch_test::write_file(a, "new"); }, {{Category::ModifiedData, {a}}}},
        {"chmod", [&] { ::chmod(a.c_str(), 0600); }, {{Category::ModifiedMetadata, {a}}}},
        {"rename inside", [&] { sfs::rename(a, b); }, {{Category::RenamedBoth, {a, b}}}},
        {"rename out", [&] { sfs::rename(b, outside / "b.md"); }, {{Category::RenamedFrom, {b}}}},
        {"rename in", [&] { sfs::rename(away, a); }, {{Category::RenamedTo, {a}}}},
        {"remove", [&] { sfs::remove(a); }, {{Category::Removed, {a}}}},
        {"new folder", [&] { sfs::create_directory(dir_ / "new"); }, {{Category::Created, {dir_ / "new"}}}},
    };
    for (const auto& c : cases) {
        c.change();
        // After "rename out" the mark may come in the same read as the lone half or in a later
        // one; in both cases the half is reported before the mark.
        EXPECT_EQ(events_so_far(), c.events) << c.what;
    }
    EXPECT_TRUE(seen_->errors().empty());
}

TEST_F(FsWatcherTest, ReportsATreeMadeAtOnceWholeAndWatchesIt) {
    watch_root();
    sfs::create_directories(dir_ / "a/b/c");
    watch_test::write_file(dir_ / "a/b/c/n.md", "n");
    watch_test::write_file(dir_ / "a/m.md", "m");
    const auto events = events_so_far();
    // Looks for each event instead of comparing the whole list: an entry made between placing a
    // folder's watch and listing it can be reported twice, and the order depends on how far the
    // watcher had come.
    for (const char* rel : {"a", "a/b", "a/b/c", "a/b/c/n.md", "a/m.md"})
        EXPECT_NE(std::find(events.begin(), events.end(), FsEvent{Category::Created, {dir_ / rel}}), events.end())
            << rel;

    // The first write could have been found by listing alone; this one is reported only if a/b/c
    // really has a watch.
    watch_test::write_file(dir_ / "a/b/c/n.md", "later");
    const auto later = events_so_far();
    EXPECT_NE(std::find(later.begin(), later.end(), FsEvent{Category::ModifiedData, {dir_ / "a/b/c/n.md"}}),
              later.end());
}

TEST_F(FsWatcherTest, PlacesNoWatchInSkippedTrees) {
    for (const char* rel : {".git/objects/ab", "node_modules/pkg/lib", "__vantle/cache/x", ".quillo-tmp", "dist/css",
                            "notes/sub", "__vantle/theme"})
        dir_.mkdir(rel);
    watch_root();
    // The root, notes, notes/sub, __vantle and __vantle/theme.
    EXPECT_EQ(watch_test::inotify_watch_count(), 5);

    watch_test::write_file(dir_ / ".git/objects/ab/obj", "x");
    watch_test::write_file(dir_ / "__vantle/cache/x/index-snapshot.json", "{}");
    // Just the mark arrives, and until leaves that out, so an empty list means the writes in
    // skipped folders brought no event.
    EXPECT_TRUE(events_so_far().empty());
}

TEST_F(FsWatcherTest, FollowsFoldersThatMove) {
    dir_.mkdir("notes/sub");
    dir_.mkdir(".hidden");
    watch_root();
    // The inotify watches stay with the moved folders, so only the table's paths have to change
    // from notes to moved, and from notes/sub to moved/sub.
    sfs::rename(dir_ / "notes", dir_ / "moved");
    EXPECT_EQ(events_so_far(), (std::vector<FsEvent>{{Category::RenamedBoth, {dir_ / "notes", dir_ / "moved"}}}));

    watch_test::write_file(dir_ / "moved/sub/n.md", "n");
    const auto inside = events_so_far();
    // Stops the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside.front(), (FsEvent{Category::Created, {dir_ / "moved/sub/n.md"}}));

    // Three watches at this point: the root, moved and moved/sub. Only the root's is left once the
    // folder lies in .hidden.
    const int before = watch_test::inotify_watch_count();
    sfs::rename(dir_ / "moved", dir_ / ".hidden/moved");
    // Has to come before the second count: the watcher drops the watches before it reports the
    // mark, so waiting for the mark makes the count settled.
    EXPECT_EQ(events_so_far(), (std::vector<FsEvent>{{Category::RenamedFrom, {dir_ / "moved"}}}));
    EXPECT_EQ(watch_test::inotify_watch_count(), before - 2);
}

TEST_F(FsWatcherTest, RefusesAFolderThatIsNotThere) {
    struct Case {
        sfs::path folder;
        const char* error;
    };
    const auto file = dir_.write("file.md", "x");
    for (const auto& c : {Case{dir_ / "missing", "No such file or directory (os error 2)"},
                          Case{file, "Not a directory (os error 20)"}}) {
        // Both cases use the same watcher, so a refused folder must leave its thread able to
        // answer the next request.
        auto watched = watcher_->watch(c.folder);
        ASSERT_FALSE(watched) << c.folder;
        // The whole chain is compared, so the error of a root has to arrive without the "watch ...
        // failed" context that folders below it get.
        EXPECT_EQ(watched.error().display_chain(), c.error);
    }
}

TEST_F(FsWatcherTest, StopsItsThreadWhenDestroyed) {
    watch_root();
    EXPECT_EQ(watch_test::threads_named("fs-watcher"), 1);
    // The destructor joins the thread, so the count below needs no waiting loop.
    watcher_.reset();
    EXPECT_EQ(watch_test::threads_named("fs-watcher"), 0);
}

}  // namespace

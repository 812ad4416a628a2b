// The watch job on real folders with a subscriber reading its broadcast.

#include "vantle_publish/watcher/watch_job.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "quillo_utils/atomic_file.hpp"
#include "support/io_gate.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish/testing/watch_probe.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace vantle_publish::watcher {
// Runs the watch job over temporary folders, changes files in them and compares the notices
// broadcast with those expected. A fixture test calls start(), which returns once the log says the
// folders are watched, makes its changes, and then usually calls notices_so_far(). That makes a
// marker link and reads the receiver up to the link's Create notice; since notices keep their
// order, a missing or extra one shows without sleeping. The log is cleared by start(), so log
// checks see the current job. The watch limit test stands outside the fixture and runs its job in
// a forked child.
void PrintTo(const FileNotify& notice, std::ostream* out) { *out << notice.debug_text(); }
}  // namespace vantle_publish::watcher

namespace {

namespace sfs = std::filesystem;
using namespace std::chrono_literals;
using vantle_publish::watcher::FileNotify;
using vantle_publish::watcher::run_multi_dir_watch_job;
using vantle_publish::watcher::SharedNotify;
using vantle_publish::watcher::WatchJob;
using Kind = FileNotify::Kind;

constexpr auto kWatchPatience = test_support::wait_guard;  // guards against a hang, never waited out by a passing test

FileNotify file_notice(Kind kind, const sfs::path& path) { return FileNotify::of(kind, path); }

class WatchJobTest : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    // Starts the job (after stopping one started before) and waits until its folders are watched.
    void start(std::vector<sfs::path> folders) {
        // The old job is ended before the log is cleared, so that its last lines cannot land in
        // the new log and satisfy the wait below.
        stop();
        log().clear();
        // stop() has cancelled the old token, and a job given that one would be told to end at
        // once.
        token_ = base::async::CancelToken();
        job_.emplace(run_multi_dir_watch_job(runtime_, std::move(folders), token_));
        // A change made before the watches are set could go unreported, so tests touch their
        // folders only after this line.
        ASSERT_TRUE(log().wait_for("vantle_publish::watcher|DEBUG|file watcher serve watching", kWatchPatience));
    }
    void start() { start({dir_.path()}); }
    // Works with no job, and again after a test has cancelled and joined the job itself, since
    // TearDown() calls it every time.
    void stop() {
        token_.cancel();
        // The task is joined before job_ is reset, so the sender and receiver are still there
        // while it winds down.
        if (job_) job_->job.task.join_for(kWatchPatience);
        job_.reset();
    }

    // The next broadcast value, lag notice or close.
    base::async::Received<SharedNotify> next() {
        auto got = job_->receiver.recv_for(kWatchPatience);
        // Empty means that the wait ran out. The failure is recorded but the empty value is still
        // returned, so callers have to check it before reading a notice.
        EXPECT_FALSE(got.is_empty()) << "nothing broadcast";
        return got;
    }
    // A link made now in the watched folder `root`: its notice comes after those of what came before.
    sfs::path make_mark(const sfs::path& root) {
        // The counter gives each mark a name of its own, so a second call in one test makes a new
        // link and cannot match an earlier mark's notice.
        const auto mark = root / ("mark" + std::to_string(++marks_));
        // A link appears in a single call and has no content to write, so the mark brings no
        // Update of its own. Its target need not exist.
        sfs::create_symlink("nowhere", mark);
        return mark;
    }
    // The notices broadcast for what came before: those up to the one of a link made now in
    // the watched folder `root`.
    std::vector<FileNotify> notices_so_far(const sfs::path& root) { return notices_before(make_mark(root)); }
    // The notices broadcast before that of `mark`.
    std::vector<FileNotify> notices_before(const sfs::path& mark) {
        std::vector<FileNotify> out;
        for (;;) {
            auto got = next();
            // A time-out, a lag or a close also ends the list, so the caller's comparison then
            // runs on what was read until then.
            if (!got.has_value()) return out;
            if (*got.value() == file_notice(Kind::Create, mark)) return out;
            out.push_back(*got.value());
        }
    }
    std::vector<FileNotify> notices_so_far() { return notices_so_far(dir_.path()); }
    static vpc_test::LogLines& log() { return vpc_test::log_lines(); }

    // Declared before job_ and so destroyed after it: the job's task runs on this runtime.
    base::async::Runtime runtime_{{.io_threads = 2, .blocking_threads = 2, .name = "watch-test"}};
    test_support::TempDir dir_{"quillo-watch-job"};
    base::async::CancelToken token_;
    std::optional<WatchJob> job_;
    int marks_ = 0;
};

TEST_F(WatchJobTest, ThreeQuickWritesGiveOneUpdate) {
    // Written before start(), so the note is already known and later writes give Update, not
    // Create.
    const auto note = dir_.write("notes/a.md", "0");
    start();
    // However slowly this machine makes the writes, they come within one batch's window: the
    // batcher's threads are held until the watcher has queued all three. It logs each notice as
    // it queues it, in order, so the mark's line comes after the writes' notices are queued.
    sfs::path mark;
    {
        const test_support::IoGate held(runtime_);
        for (const char* text : {"1", "2", "3"}) watch_test::write_file(note, text);
        mark = make_mark(dir_.path());
        ASSERT_TRUE(log().wait_for("vantle_publish::watcher|DEBUG|directory changed: Create(\"" + mark.string(),
                                   kWatchPatience));
    }
    // Read only after the block has let go of the gate, as no batch can go out while the threads
    // are held. The equal Updates of the three writes shrink to one, ahead of the mark's Create.
    EXPECT_EQ(notices_before(mark), std::vector{file_notice(Kind::Update, note)});
}

// Equal notices are merged by kind and path together, so a Create and an Update of one path both
// stay, in the order they happened.
TEST_F(WatchJobTest, CreateThenWriteGiveCreateThenUpdate) {
    start();
    const auto note = dir_ / "new.md";
    watch_test::write_file(note, "");
    watch_test::write_file(note, "text");
    EXPECT_EQ(notices_so_far(), (std::vector{file_notice(Kind::Create, note), file_notice(Kind::Update, note)}));
}

// Both ends lie in the watched tree, so the move is one notice with both paths instead of a Delete
// and a Create.
TEST_F(WatchJobTest, MoveGivesOneRename) {
    const auto from = dir_.write("notes/a.md", "a");
    start();
    sfs::rename(from, dir_ / "notes/b.md");
    EXPECT_EQ(notices_so_far(), std::vector{FileNotify::rename(from, dir_ / "notes/b.md")});
}

TEST_F(WatchJobTest, SaveThroughATemporaryFileIsOneNoticeOfTheNote) {
    struct Case {
        const char* what;
        bool existing;
        bool staging_folder;
    };
    for (const auto& c :
         {Case{"existing note, staging folder", true, true}, Case{"new note, staging folder", false, true},
          Case{"existing note, beside it", true, false}, Case{"new note, beside it", false, false}}) {
        test_support::TempDir work("quillo-watch-save");
        const auto note = c.existing ? work.write("notes/a.md", "old") : work.mkdir("notes") / "a.md";
        // From the second case on, this also stops the job of the case before, whose folder is
        // already gone.
        start({work.path()});
        const base::os::UniqueFd root(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY));
        const base::os::UniqueFd folder(::open((work / "notes").c_str(), O_RDONLY | O_DIRECTORY));
        {
            // The block ends the staging folder's life before the mark is made, so any notice that
            // this caused would be among those compared.
            const vnkn_serve::fs::StagingFolder staging(root.get());
            // The call returns an error that tests true on failure. Passing -1 means no staging
            // folder, and the temporary file then lies beside the note.
            ASSERT_FALSE(
                vnkn_serve::fs::replace_file_at(folder.get(), "a.md", "saved", c.staging_folder ? staging.fd() : -1));
        }
        // Create is expected even for an existing note, because the saved text arrives as a new
        // file under the note's name. No notice may name the temporary file.
        EXPECT_EQ(notices_so_far(work.path()), std::vector{file_notice(Kind::Create, note)}) << c.what;
    }
}

// The target is ignored, so only the source end of the move counts and the notice is a Delete, not
// a Rename.
TEST_F(WatchJobTest, MoveIntoAHiddenFolderIsADelete) {
    const auto note = dir_.write("notes/a.md", "a");
    dir_.mkdir(".hidden");
    start();
    sfs::rename(note, dir_ / ".hidden/a.md");
    EXPECT_EQ(notices_so_far(), std::vector{file_notice(Kind::Delete, note)});
}

TEST_F(WatchJobTest, IgnoredAndMetadataChangesGiveNothing) {
    const auto note = dir_.write("notes/a.md", "a");
    const auto snapshot = dir_.write("__vantle/cache/index-snapshot.json", "{}");
    const auto config = dir_.write("__vantle/vantle.yaml", "title: a");
    start();
    watch_test::write_file(snapshot, "{\"v\":2}");
    ::chmod(note.c_str(), 0600);
    ::utimensat(AT_FDCWD, note.c_str(), nullptr, 0);
    watch_test::write_file(config, "title: b");
    // The config shares the __vantle folder with the ignored snapshot, so ignoring does not cover
    // that whole folder. The note's new mode and times, with its content unchanged, give nothing
    // either.
    EXPECT_EQ(notices_so_far(), std::vector{file_notice(Kind::Update, config)});
    // The ignored write must not even reach the log line for received events, which shows that it
    // is dropped before batching.
    EXPECT_TRUE(log()
                    .starting_with("vantle_publish::watcher|DEBUG|got watch event: ModifiedData(\"" + snapshot.string())
                    .empty());
}

TEST_F(WatchJobTest, ANoticeAfterTheWindowGoesInTheNextBatch) {
    const auto note = dir_.write("a.md", "a");
    start();
    // The first notice of a batch, then one after that batch went out, which is 300 ms after
    // it began: the repeat is sent again.
    watch_test::write_file(note, "1");
    // Blocks until the first batch has gone out, so the second write cannot join it.
    auto first = next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first.value(), file_notice(Kind::Update, note));
    watch_test::write_file(note, "2");
    // Repeats are dropped within one batch only; an equal notice in a later batch is sent.
    EXPECT_EQ(notices_so_far(), std::vector{file_notice(Kind::Update, note)});
}

TEST_F(WatchJobTest, FoldersInsideAWatchedFolderAreWatchedOnce) {
    const auto theme = dir_.write("__vantle/theme/t.html", "t");
    // The second folder lies inside the first and the third is the first with a trailing slash, so
    // one watch root should remain.
    start({dir_.path(), dir_ / "__vantle/theme", dir_.str() + "/"});
    // Notices from a doubled watch could merge within a batch, so this log line is the firmer
    // proof of a single watch.
    EXPECT_EQ(log().starting_with("vantle_publish::watcher|INFO|file watcher serve at dir: "),
              std::vector<std::string>{"vantle_publish::watcher|INFO|file watcher serve at dir: " + dir_.str()});
    watch_test::write_file(theme, "u");
    EXPECT_EQ(notices_so_far(), std::vector{file_notice(Kind::Update, theme)});
}

// The hidden part of the path is above the watched folder. Ignore rules look at the path below the
// root, so they must not silence this one.
TEST_F(WatchJobTest, AWorkFolderBelowAHiddenFolderIsWatchedLikeAnyOther) {
    const auto work = dir_.mkdir(".notes/dist/work");
    const auto note = dir_.write(".notes/dist/work/a.md", "a");
    start({work});
    watch_test::write_file(note, "b");
    EXPECT_EQ(notices_so_far(work), std::vector{file_notice(Kind::Update, note)});
}

// Subfolders and files can appear before a watch on their parent is set, and they must still be
// reported.
TEST_F(WatchJobTest, ATreeMadeAtOnceIsReportedWhole) {
    start();
    sfs::create_directories(dir_ / "a/b/c");
    for (const char* rel : {"a/1.md", "a/b/2.md", "a/b/c/3.md"}) watch_test::write_file(dir_ / rel, "x");
    std::set<sfs::path> created;
    // Only Creates are gathered, into a set, because the order and any extra Updates depend on how
    // the writes fall against the new watches.
    for (const auto& n : notices_so_far())
        if (n.kind() == Kind::Create) created.insert(n.path());
    EXPECT_EQ(created, (std::set<sfs::path>{dir_ / "a", dir_ / "a/b", dir_ / "a/b/c", dir_ / "a/1.md",
                                            dir_ / "a/b/2.md", dir_ / "a/b/c/3.md"}));
}

TEST_F(WatchJobTest, CancellingDuringABatchSendsNothing) {
    start();
    const auto note = dir_ / "a.md";
    watch_test::write_file(note, "x");
    // Once this line is logged the watcher has seen the change, so the cancel is meant to fall
    // inside the open batch window.
    ASSERT_TRUE(log().wait_for("vantle_publish::watcher|DEBUG|directory changed: Create(", kWatchPatience));
    token_.cancel();
    auto ended = job_->job.task.join_for(kWatchPatience);
    ASSERT_TRUE(ended);
    // The join did not time out, the task finished, and the job's own result holds no error:
    // cancelling is a normal end.
    EXPECT_TRUE(ended->has_value() && ended->value().has_value());
    EXPECT_EQ(log().starting_with("vantle_publish::watcher|INFO|job file watcher quit").size(), 1u);
    // The channel closes when its last sender is gone. A notice sent earlier would be read before
    // the close, so reading closed at once shows that nothing was sent.
    job_->notices = base::async::BroadcastSender<SharedNotify>(1);  // the caller's sender dropped
    EXPECT_TRUE(next().is_closed());
}

TEST_F(WatchJobTest, ALaggingSubscriberIsToldHowManyItMissed) {
    start();
    // This reader drains the channel as the notices come, while job_->receiver is left unread so
    // that it falls behind.
    auto fast = job_->notices.subscribe();
    for (int i = 0; i < 150; ++i) watch_test::write_file(dir_ / ("n" + std::to_string(i) + ".md"), "x");
    const auto mark = dir_ / "mark";
    sfs::create_symlink("nowhere", mark);
    // What was sent, as a reader that may itself fall behind counts it.
    std::uint64_t sent = 0;
    for (;;) {
        auto got = fast.recv_for(kWatchPatience);
        ASSERT_FALSE(got.is_empty() || got.is_closed());
        if (got.is_lagged()) {
            // Values this reader missed were sent too, so they count towards the total.
            sent += got.skipped();
            continue;
        }
        ++sent;
        if (*got.value() == file_notice(Kind::Create, mark)) break;
    }
    // The channel keeps 100 values, so the other receiver has lagged only if more than that were
    // sent.
    ASSERT_GT(sent, 100u);
    auto lag = next();
    ASSERT_TRUE(lag.is_lagged());
    // The oldest values are the ones lost: with 301 sent, 201 are skipped and the last 100 can
    // still be read.
    EXPECT_EQ(lag.skipped(), sent - 100);
    std::uint64_t kept = 0;
    while (job_->receiver.try_recv().has_value()) ++kept;
    EXPECT_EQ(kept, 100u);
}

TEST_F(WatchJobTest, TheWatcherThreadEndsWithTheJob) {
    start();
    EXPECT_EQ(watch_test::threads_named("fs-watcher"), 1);
    token_.cancel();
    ASSERT_TRUE(job_->job.task.join_for(kWatchPatience));
    // Counted right after the join with no further wait, so the job has to end its watcher thread
    // before its task finishes.
    EXPECT_EQ(watch_test::threads_named("fs-watcher"), 0);
}

TEST_F(WatchJobTest, AFolderThatCannotBeWatchedFailsTheJobBeforeAnyNotice) {
    const auto notes = dir_.mkdir("notes");
    const auto missing = dir_ / "missing";
    // Called directly because start() would wait for a watching line that never comes. The first
    // folder is good, yet one bad root fails the whole job.
    auto job = run_multi_dir_watch_job(runtime_, {notes, missing}, token_);
    EXPECT_EQ(job.job.name, "multi_dir_watcher");
    auto ended = job.job.task.join_for(kWatchPatience);
    ASSERT_TRUE(ended && ended->has_value());
    // The task itself ended normally; the failure is in the job's result inside it.
    ASSERT_FALSE(ended->value());
    EXPECT_EQ(ended->value().error().display_chain(),
              "run watch " + missing.string() + " failed: No such file or directory (os error 2)");
    job.notices = base::async::BroadcastSender<SharedNotify>(1);
    EXPECT_TRUE(job.receiver.recv_for(kWatchPatience).is_closed());
}

// Folders nested past the longest path the system takes, made and removed relative to one another.
class TooDeep {
public:
    // 255 bytes is the longest single name Linux takes. Each level is made and opened relative to
    // its parent's descriptor, so no call is handed an overlong path.
    explicit TooDeep(const sfs::path& at) : name_(255, 'd') {
        int dir = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kLevels && dir >= 0; ++level) {
            ::mkdirat(dir, name_.c_str(), 0755);
            // Keeps the parent's descriptor open for the destructor. The innermost folder has
            // nothing to remove inside it and is closed after the loop.
            folders_.push_back(dir);
            dir = ::openat(dir, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (dir >= 0) ::close(dir);
    }
    ~TooDeep() {
        // Goes from the deepest level up, since a folder can be removed only when it is empty.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            ::unlinkat(*it, name_.c_str(), AT_REMOVEDIR);
            ::close(*it);
        }
    }

private:
    static constexpr int kLevels = 20;  // 20 * 256 bytes, past the 4,096 of a path
    std::string name_;
    std::vector<int> folders_;
};

// A subfolder that cannot be watched is skipped with an error line, unlike a missing root, which
// ends the job.
TEST_F(WatchJobTest, AFolderThatCannotBeWatchedIsLoggedAndWatchingGoesOn) {
    const TooDeep deep(dir_.path());
    const auto note = dir_.write("notes/a.md", "a");
    start();
    const auto errors = log().starting_with("vantle_publish::watcher|ERROR|watch " + dir_.str() + "/ddd");
    // Sixteen levels of 256 bytes already fill 4,096, and twenty exist, yet one error is logged:
    // nothing below the first failing folder is tried.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with(" failed: File name too long (os error 36)")) << errors[0];
    watch_test::write_file(note, "b");
    EXPECT_EQ(notices_so_far(), std::vector{file_notice(Kind::Update, note)});
}

// In a user namespace of its own with a limit of three watches, a job over a tree of four
// folders; the outcome comes back as the child's output.
TEST(WatchLimit, FailsTheJobNamingTheSetting) {
    // Forked before any runtime thread of this test exists.
    const test_support::TempDir dir("quillo-watch-limit");
    // With the root that makes four folders, one more than the limit of three watches.
    for (const char* rel : {"a", "b", "c"}) dir.mkdir(rel);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string said = "no namespace";
        // Linux refuses a new user namespace to a process with several threads, so the runtime is
        // created only afterwards. The lowered limit applies inside that namespace alone.
        if (::unshare(CLONE_NEWUSER) == 0) {
            const int limit = ::open("/proc/sys/user/max_inotify_watches", O_WRONLY);
            if (limit >= 0 && ::write(limit, "3", 1) == 1 && ::close(limit) == 0) {
                base::async::Runtime runtime({.io_threads = 1, .blocking_threads = 1, .name = "limit-test"});
                const base::async::CancelToken token;
                auto job = run_multi_dir_watch_job(runtime, {dir.path()}, token);
                const auto ended = job.job.task.join_for(kWatchPatience);
                // "no failure" stands for a join that timed out, a task that did not finish
                // normally and a job that ended without an error.
                said = ended && *ended && !**ended ? (*ended)->error().display_chain() : "no failure";
                token.cancel();
            }
        }
        // The child leaves through _exit, so its copy of dir is not destroyed and the folder stays
        // for the parent to remove.
        [[maybe_unused]] auto n = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buffer[512];
    // End of file comes only when every write end is closed, which is why the parent closes its
    // own first.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    if (said == "no namespace") GTEST_SKIP() << "user namespaces are not available";
    // The message quotes the system-wide setting, not the 3 written in the child, so the expected
    // number is read from there.
    std::ifstream setting("/proc/sys/fs/inotify/max_user_watches");
    std::string limit;
    setting >> limit;
    EXPECT_EQ(said, "run watch " + dir.str() +
                        " failed: inotify watch limit reached (fs.inotify.max_user_watches = " + limit + ")");
}

}  // namespace

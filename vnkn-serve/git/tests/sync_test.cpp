/*
 * Runs sync, fetch and sync_status on real repositories in temporary folders: a work repository, a
 * bare remote and a second clone that stands for another user. A typical test first syncs with the
 * remote's path, which creates main on the remote and stores the path as origin, so later calls
 * can leave the URL out. It then changes one or both sides, syncs again and checks the returned
 * record, the log lines and, through git itself, the heads and files. Later tests build by hand
 * the half-written state of a sync that was stopped, or reach the remote over HTTP and the git
 * protocol.
 */
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <utility>

#include "base/json/writer.hpp"
#include "git_fixture.hpp"
#include "support/git_daemon.hpp"
#include "support/http_remote.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/records_json.hpp"
#include "vnkn_serve/git/sync.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
using namespace test_support;
namespace sync = vnkn_serve::git::sync;
using vnkn_serve::git::GitSyncOut;

// Matches a whole log line, not a part of one. Tests call it several times after one sync, so it
// relies on git_lines not using up the lines it returns.
bool has_line(std::string_view text) {
    auto lines = git_lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Git ends its output with a newline, which would break comparisons of hashes and subjects. Only
// trailing line ends go; other white space stays.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The work dir (a repository with one commit), a bare remote and a second clone that makes
// remote changes.
class SyncTest : public RepoTest {
protected:
    // The base set-up comes first because put and commit_all need its repository. The remote is
    // left without commits, which the first-push test depends on, and "-b main" makes later clones
    // of it check out main.
    void SetUp() override {
        RepoTest::SetUp();
        put("note.md", "one\n");
        commit_all("first");
        ASSERT_EQ(git(remotes_.path(), "init -q --bare -b main notes.git"), 0);
        remote_ = (remotes_.path() / "notes.git").string();
    }
    // Without a URL the sync has only the origin stored in the repository to go by. A test
    // therefore passes remote_ once and then calls this with no argument.
    vnkn_serve::git::Result<GitSyncOut> sync_now(std::optional<std::string> url = std::nullopt) {
        return sync::sync(dir(), url, std::nullopt, std::nullopt, std::nullopt);
    }
    // A commit on the remote made from another clone.
    void remote_commit(std::string_view file, std::string_view bytes) {
        // The clone is made on the first call and used again by later ones. The remote must
        // already have a main, or the pull below fails, so callers sync once before they call
        // this. A failed ASSERT here leaves only this helper, not the test that called it.
        fsys::path other = others_.path() / "other";
        if (!fsys::exists(other)) {
            ASSERT_EQ(git(others_.path(), "clone -q " + remote_ + " other"), 0);
        }
        // Brings in what the work repository has pushed since, as the push below is accepted only
        // when it fast-forwards main.
        ASSERT_EQ(git(other, "pull -q"), 0);
        write(other / file, bytes);
        ASSERT_EQ(git(other, "add -A"), 0);
        ASSERT_EQ(git(other, "commit -q -m remote"), 0);
        ASSERT_EQ(git(other, "push -q origin main"), 0);
    }
    std::string remote_head() { return trimmed(git_out(remotes_.path() / "notes.git", "rev-parse main")); }
    std::string local_head() { return trimmed(git_out(dir(), "rev-parse HEAD")); }

    TempDir remotes_;
    TempDir others_;
    std::string remote_;
};

// Outside a repository sync and fetch fail with not_repo, while sync_status succeeds and describes
// an idle, unconfigured state. A caller can thus ask for the status of a folder without treating a
// plain one as an error.
TEST_F(SyncTest, NotARepository) {
    TempDir plain;
    auto s = sync::sync(plain.path(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), (vnkn_serve::git::FsError{"not_repo", "not a git repository"}));
    auto f = sync::fetch(plain.path(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().code, "not_repo");
    auto st = sync::sync_status(plain.path(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(st);
    std::string json;
    base::json::Writer w(json);
    vnkn_serve::git::write_json(w, *st);
    // The whole text is compared, so key order counts too. A missing branch is written as null
    // here, unlike the message of a sync, which is left out when it has no value.
    EXPECT_EQ(json, R"({"configured":false,"branch":null,"ahead":0,"behind":0,"hasTracking":false,"state":"idle"})");
}

TEST_F(SyncTest, NothingConfiguredIsIdle) {
    auto s = sync_now();
    ASSERT_TRUE(s) << s.error().message;
    // A missing remote is not an error: the sync succeeds with configured false and gives its
    // reason in the message.
    EXPECT_EQ(*s, (GitSyncOut{false, "main", 0, 0, "idle", "remote not configured", std::nullopt}));
    EXPECT_TRUE(has_line("Sync skipped: remote not configured"));
    std::string json;
    base::json::Writer w(json);
    vnkn_serve::git::write_json(w, *s);
    // The last member of the record, conflicted_paths, has no value here and so gets no key at
    // all.
    EXPECT_EQ(
        json,
        R"({"configured":false,"branch":"main","ahead":0,"behind":0,"state":"idle","message":"remote not configured"})");
    auto st = sync::sync_status(dir(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, "idle");
    EXPECT_FALSE(st->configured);
}

TEST_F(SyncTest, FirstPushToAnEmptyRemote) {
    // A URL passed in counts as configured even though the repository has no origin yet.
    auto before = sync::sync_status(dir(), remote_, std::nullopt, std::nullopt);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->configured);
    EXPECT_FALSE(before->has_tracking);
    EXPECT_EQ(before->ahead, 1u);  // no tracking branch yet: every local commit is ahead
    ASSERT_EQ(git(dir(), "tag v1"), 0);
    // The spaces around the URL must be dropped before it is used; the "Syncing branch" line
    // checked below shows it without them.
    auto s = sync_now("  " + remote_ + "  ");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(*s, (GitSyncOut{true, "main", 0, 0, "ok", std::nullopt, std::nullopt}));
    EXPECT_EQ(remote_head(), local_head());
    EXPECT_EQ(trimmed(git_out(remotes_.path() / "notes.git", "tag")), "v1");
    EXPECT_TRUE(has_line("Syncing branch main · " + remote_));
    // The counts are logged before the push: the one commit from SetUp is ahead of a remote that
    // has nothing. After the push the final line reports 0 and 0.
    EXPECT_TRUE(has_line("After fetch · ahead 1 · behind 0"));
    EXPECT_TRUE(has_line("Pushing main + 1 tag(s)…"));
    EXPECT_TRUE(has_line("Push done"));
    EXPECT_TRUE(has_line("Sync ok · ahead 0 · behind 0"));
    // No URL is passed this time, so has_tracking can hold only if the sync stored the remote and
    // its tracking branch.
    auto after = sync::sync_status(dir(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->has_tracking);
    EXPECT_EQ(after->state, "ok");
}

TEST_F(SyncTest, BehindOnlyFastForwards) {
    ASSERT_TRUE(sync_now(remote_));
    remote_commit("remote.md", "from afar\n");
    // Fetch updates what is known of the remote but leaves the branch where it was, so the one
    // remote commit shows as behind 1.
    auto st = sync::fetch(dir(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(st->behind, 1u);
    EXPECT_EQ(st->ahead, 0u);
    EXPECT_EQ(st->state, "ok");
    // Reports the same count from the tracking branch that the fetch has just moved.
    auto local = sync::sync_status(dir(), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(local->behind, 1u);
    auto s = sync_now();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(*s, (GitSyncOut{true, "main", 0, 0, "ok", std::nullopt, std::nullopt}));
    EXPECT_EQ(get("remote.md"), "from afar\n");
    EXPECT_EQ(local_head(), remote_head());
    // This line is logged for a fast-forward too, so it does not by itself mean that a merge
    // commit was made.
    EXPECT_TRUE(has_line("Merging remote changes…"));
}

// Both sides have one commit of their own on different files, so the sync has to make a merge
// commit and push it for the heads to meet again.
TEST_F(SyncTest, AheadAndBehindMergesAndPushes) {
    ASSERT_TRUE(sync_now(remote_));
    remote_commit("remote.md", "theirs\n");
    put("local.md", "mine\n");
    commit_all("local");
    auto s = sync_now();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(*s, (GitSyncOut{true, "main", 0, 0, "ok", std::nullopt, std::nullopt}));
    EXPECT_EQ(trimmed(git_out(dir(), "log -1 --format=%s")), "Merge remote changes");
    // %p prints the short parent hashes with spaces between them, so a space in the output means
    // at least two parents: a true merge commit.
    EXPECT_EQ(trimmed(git_out(dir(), "log -1 --format=%p")).find(' ') != std::string::npos, true);
    EXPECT_EQ(local_head(), remote_head());
    EXPECT_EQ(get("remote.md"), "theirs\n");
}

TEST_F(SyncTest, ConflictingMergeStopsAndIsReported) {
    ASSERT_TRUE(sync_now(remote_));
    remote_commit("note.md", "theirs\n");
    put("note.md", "mine\n");
    commit_all("local edit");
    // Taken after the other clone's push, so that an equal value later proves the stopped sync
    // pushed nothing.
    std::string pushed = remote_head();
    auto s = sync_now();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->state, "conflict");
    EXPECT_EQ(s->message, "merge produced conflicts");
    EXPECT_EQ(s->conflicted_paths, std::vector<std::string>{"note.md"});
    EXPECT_EQ(remote_head(), pushed);
    EXPECT_TRUE(has_line("Sync stopped: conflicts to resolve"));
    EXPECT_TRUE(has_line("  conflict: note.md"));

    // With the merge still unresolved, a second sync stops before it fetches. The state is again
    // conflict, but the message now tells the user to resolve it first.
    auto again = sync_now();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state, "conflict");
    EXPECT_EQ(again->message, "resolve conflicts before syncing");
    EXPECT_FALSE(has_line("Fetching origin/main + tags…"));

    // Fetch does not merge, so an open conflict does not stop it: its state is ok while the
    // conflicted paths are still listed. The sync_status call after it reports conflict for the
    // same repository.
    auto fetched = sync::fetch(dir(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->state, "ok");
    EXPECT_EQ(fetched->conflicted_paths, std::vector<std::string>{"note.md"});

    auto st = sync::sync_status(dir(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, "conflict");

    // Resolved and staged: the next sync commits the merge and pushes it.
    put("note.md", "both\n");
    // Staging the file is what marks the conflict as resolved; git add replaces the conflict
    // entries in the index with the one new version.
    ASSERT_EQ(git(dir(), "add note.md"), 0);
    auto done = sync_now();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->state, "ok");
    EXPECT_TRUE(has_line("Completing merge…"));
    EXPECT_EQ(local_head(), remote_head());
}

TEST_F(SyncTest, ManyConflictsAreListedTwentyAtATime) {
    // Starting at 100 gives names of equal length, c100.md to c124.md, so their name order is also
    // their number order.
    for (int i = 0; i < 25; ++i) put("c" + std::to_string(100 + i) + ".md", "base\n");
    commit_all("many");
    ASSERT_TRUE(sync_now(remote_));
    // The clone is made here rather than by remote_commit, which would make one commit per file;
    // this way a single commit changes the 25 files.
    fsys::path other = others_.path() / "other";
    ASSERT_EQ(git(others_.path(), "clone -q " + remote_ + " other"), 0);
    for (int i = 0; i < 25; ++i) write(other / ("c" + std::to_string(100 + i) + ".md"), "theirs\n");
    ASSERT_EQ(git(other, "commit -q -am theirs"), 0);
    ASSERT_EQ(git(other, "push -q origin main"), 0);
    for (int i = 0; i < 25; ++i) put("c" + std::to_string(100 + i) + ".md", "mine\n");
    commit_all("mine");
    auto s = sync_now();
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_TRUE(s->conflicted_paths);
    // The record carries the full list. Only the log is cut: 20 paths and then one line for the
    // other 25 - 20 = 5.
    EXPECT_EQ(s->conflicted_paths->size(), 25u);
    auto lines = git_lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  conflict: "); }),
        20);
    EXPECT_TRUE(has_line("  … and 5 more"));
}

TEST_F(SyncTest, LocalChangeInTheWayIsRefused) {
    ASSERT_TRUE(sync_now(remote_));
    remote_commit("note.md", "theirs\n");
    // The remote commit changes this same file, so bringing it in would overwrite the uncommitted
    // text. The sync must refuse and leave the file as it is.
    put("note.md", "uncommitted\n");
    put("untracked.md", "new\n");
    auto s = sync_now();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(),
              (vnkn_serve::git::FsError{"dirty_worktree", "Commit local changes before syncing with remote"}));
    EXPECT_EQ(get("note.md"), "uncommitted\n");
    EXPECT_TRUE(has_line("Sync failed (dirty_worktree): Commit local changes before syncing with remote"));
}

TEST_F(SyncTest, ChangeOutsideTheIncomingFilesDoesNotBlock) {
    ASSERT_TRUE(sync_now(remote_));
    remote_commit("remote.md", "theirs\n");
    // The incoming commit adds only remote.md, so this uncommitted edit is not in its way and must
    // outlive the fast-forward.
    put("note.md", "uncommitted\n");
    auto s = sync_now();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(get("note.md"), "uncommitted\n");
    EXPECT_EQ(get("remote.md"), "theirs\n");
}

// A work repository with one commit of `files`, synced to a bare remote, and a second clone of the
// remote that makes the remote's changes.
struct SyncedPair {
    TempDir work, remotes, others;
    std::string remote;
    // Names a folder inside others that exists only once make_synced has cloned into it.
    fsys::path other;
};

// Returns void because ASSERT macros need it; callers wrap the call in ASSERT_NO_FATAL_FAILURE so
// that a failed set-up ends the test. The sync must come before the clone: it pushes the first
// commit and stores origin in the work repository.
void make_synced(SyncedPair& p, std::initializer_list<std::pair<const char*, const char*>> files) {
    ASSERT_EQ(git(p.work.path(), "init -q -b main ."), 0);
    for (const auto& [rel, bytes] : files) write(p.work.path() / rel, bytes);
    ASSERT_EQ(git(p.work.path(), "add -A"), 0);
    ASSERT_EQ(git(p.work.path(), "commit -q -m first"), 0);
    ASSERT_EQ(git(p.remotes.path(), "init -q --bare -b main notes.git"), 0);
    p.remote = (p.remotes.path() / "notes.git").string();
    ASSERT_TRUE(sync::sync(p.work.path(), p.remote, std::nullopt, std::nullopt, std::nullopt));
    p.other = p.others.path() / "other";
    ASSERT_EQ(git(p.others.path(), "clone -q " + p.remote + " other"), 0);
}

// Does not pull first, so the clone must still be level with the remote, as make_synced leaves it.
// "add -A" picks up new, changed and removed files alike.
void push_from_other(const SyncedPair& p) {
    ASSERT_EQ(git(p.other, "add -A"), 0);
    ASSERT_EQ(git(p.other, "commit -q -m remote"), 0);
    ASSERT_EQ(git(p.other, "push -q origin main"), 0);
}

// What a sync stopped part way through its checkout (the service killed) leaves: the branch where it
// was, the incoming files written whole, in part or not yet, and the index as it was or already
// written. The next sync takes it up: the branch moves, the files are the remote's, nothing is left
// staged or changed.
TEST_F(SyncTest, ASyncStoppedPartWayThroughItsCheckoutIsTakenUpByTheNext) {
    struct Case {
        const char* name;
        bool local_commit;   // a merge rather than a fast-forward
        bool index_written;  // the checkout had written the index
    };
    // With a local commit the branches have parted and the resumed sync must merge; without one it
    // can fast-forward.
    const Case cases[] = {{"fast-forward, files in part", false, false},
                          {"fast-forward, index written", false, true},
                          {"merge, files in part", true, false}};
    const std::string theirs_a = "a note from afar\n", theirs_b = "another one, longer than its start\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedPair pair;
        ASSERT_NO_FATAL_FAILURE(make_synced(pair, {{"note.md", "one\n"}, {"gone.md", "to be removed\n"}}));
        const fsys::path& work = pair.work.path();
        write(pair.other / "note.md", "one, edited afar\n");
        write(pair.other / "a.md", theirs_a);
        write(pair.other / "sub" / "b.md", theirs_b);
        ASSERT_EQ(git(pair.other, "rm -q gone.md"), 0);
        ASSERT_NO_FATAL_FAILURE(push_from_other(pair));
        if (c.local_commit) {
            write(work / "local.md", "mine\n");
            ASSERT_EQ(git(work, "add local.md"), 0);
            ASSERT_EQ(git(work, "commit -q -m local"), 0);
        }
        // Gives the work repository the remote's objects and moves origin/main, which the
        // read-tree below needs, without touching the branch or the files.
        ASSERT_EQ(git(work, "fetch -q origin"), 0);
        const std::string before = trimmed(git_out(work, "rev-parse HEAD"));
        // The stopped checkout.
        write(work / "a.md", theirs_a);
        // Only the first 7 characters, "another", so the file matches neither the old state, where
        // it did not exist, nor the incoming one. The sync must see it as its own unfinished work
        // and not as a user's edit.
        write(work / "sub" / "b.md", theirs_b.substr(0, 7));
        write(work / "note.md", "one, edited afar\n");
        fsys::remove(work / "gone.md");
        if (c.index_written) {
            write(work / "sub" / "b.md", theirs_b);
            // Fills the index from origin/main but changes neither HEAD nor the files. HEAD still
            // names the old commit, so to git the incoming changes look staged by the user.
            ASSERT_EQ(git(work, "read-tree origin/main"), 0);
        }

        auto s = sync::sync(work, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->state, "ok");
        const std::string after = trimmed(git_out(work, "rev-parse HEAD"));
        EXPECT_NE(after, before);
        EXPECT_EQ(after, trimmed(git_out(pair.remote, "rev-parse main")));
        // Empty output means nothing is staged, changed or untracked.
        EXPECT_EQ(git_out(work, "status --porcelain"), "");
        EXPECT_EQ(read(work / "a.md"), theirs_a);
        EXPECT_EQ(read(work / "sub" / "b.md"), theirs_b);
        EXPECT_EQ(read(work / "note.md"), "one, edited afar\n");
        EXPECT_FALSE(fsys::exists(work / "gone.md"));
    }
}

// What a sync stopped part way through a merge with conflicts leaves: the incoming files written or
// not, the conflicted note removed before its conflict file was written, and the index either as
// it was or written with the conflicts but no merge state beside it. The next sync leaves the
// conflict for the user as a merge that was not stopped does, and the merge commit made once it is
// resolved has the remote's files.
TEST_F(SyncTest, AMergeWithConflictsStoppedPartWayIsTakenUpByTheNextSync) {
    struct Case {
        const char* name;
        bool index_written;
    };
    const Case cases[] = {{"files in part", false}, {"index written", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedPair pair;
        ASSERT_NO_FATAL_FAILURE(make_synced(pair, {{"note.md", "base\n"}}));
        const fsys::path& work = pair.work.path();
        write(pair.other / "note.md", "theirs\n");
        auto incoming = [](int i) { return "incoming " + std::to_string(i) + "\n"; };
        for (int i = 0; i < 4; ++i) write(pair.other / ("new" + std::to_string(i) + ".md"), incoming(i));
        ASSERT_NO_FATAL_FAILURE(push_from_other(pair));
        write(work / "note.md", "mine\n");
        ASSERT_EQ(git(work, "commit -q -am mine"), 0);
        ASSERT_EQ(git(work, "fetch -q origin"), 0);
        const std::string theirs = trimmed(git_out(work, "rev-parse origin/main"));
        // The stopped merge.
        if (c.index_written) {
            // The exit status is not checked because the conflict in note.md makes this merge
            // fail, which is what the test wants: the incoming files and the conflict entries are
            // written.
            git(work, "merge -q --no-commit origin/main");
            for (const char* state : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE"})
                fsys::remove(work / ".git" / state);
            // Holds the commit being merged and the ref it came from. With git's own merge files
            // removed above, this is the record of which merge was under way.
            write(work / ".git" / "quillo-merging", theirs + " refs/remotes/origin/main\n");
        } else {
            write(work / "new0.md", "incoming 0\n");
            // The first four characters of "incoming 1". new0.md is whole, new2.md and new3.md are
            // not there yet, and note.md is gone, so the sync meets several stages of writing at
            // once.
            write(work / "new1.md", "inco");
            fsys::remove(work / "note.md");
        }

        auto s = sync::sync(work, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->state, "conflict");
        EXPECT_EQ(s->conflicted_paths, std::vector<std::string>{"note.md"});
        // The merge state is back and names the remote's commit, so the commit made after the
        // conflict is resolved gets it as second parent.
        EXPECT_EQ(trimmed(git_out(work, "rev-parse MERGE_HEAD")), theirs);
        EXPECT_NE(read(work / "note.md").find(">>>>>>> "), std::string::npos);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(read(work / ("new" + std::to_string(i) + ".md")), incoming(i));

        write(work / "note.md", "both\n");
        ASSERT_EQ(git(work, "add note.md"), 0);
        auto done = sync::sync(work, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(done->state, "ok");
        EXPECT_EQ(trimmed(git_out(work, "rev-parse HEAD^2")), theirs);
        // new3.md was not yet written when the merge stopped in the first case. Reading it from
        // the commit shows that the merge did not record it as deleted.
        EXPECT_EQ(trimmed(git_out(work, "show HEAD:new3.md")), "incoming 3");
        EXPECT_EQ(git_out(work, "status --porcelain"), "");
        EXPECT_FALSE(fsys::exists(work / ".git" / "quillo-merging"));
    }
}

// A note of the user's, not yet committed, where the remote adds one of the same name: the sync is
// refused and moves nothing, the user's note stays and nothing is staged.
TEST_F(SyncTest, AnUntrackedNoteWhereTheRemoteAddsOneIsRefusedWithNothingMoved) {
    ASSERT_TRUE(sync_now(remote_));
    remote_commit("remote.md", "theirs\n");
    put("remote.md", "my own\n");
    const std::string before = local_head();
    auto s = sync_now();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, "dirty_worktree");
    EXPECT_EQ(local_head(), before);
    EXPECT_EQ(get("remote.md"), "my own\n");
    // The only entry is the user's file, still untracked; a staged file would show a letter such
    // as A in the first column.
    EXPECT_EQ(git_out(dir(), "status --porcelain"), "?? remote.md\n");
}

TEST_F(SyncTest, ScpLikeOriginIsStoredNormalised) {
    // On loopback, so the failing fetch below asks no name server.
    ASSERT_EQ(git(dir(), "remote add origin git@127.0.0.1:team/notes.git"), 0);
    auto st = sync::sync_status(dir(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->configured);
    // The fetch itself finds no repository there; the URL is rewritten before it.
    auto s = sync::fetch(dir(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(s);
    // The colon after the host becomes a slash under an ssh scheme. The new form stays stored
    // although the fetch failed.
    EXPECT_EQ(trimmed(git_out(dir(), "remote get-url origin")), "ssh://git@127.0.0.1/team/notes.git");
}

TEST_F(SyncTest, PushOverHttpAndARejectedPushIsAFailure) {
    // Serves the folder that holds the bare remote, so remote_head can look directly at what was
    // pushed over HTTP.
    HttpRemote http(remotes_.path());
    auto first = sync_now(http.url("/notes.git"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(remote_head(), local_head());
    // The remote refuses every update of main.
    fsys::path hook = remotes_.path() / "notes.git" / "hooks" / "pre-receive";
    write(hook, "#!/bin/sh\nexit 1\n");
    // Git skips a hook that is not executable, and the push would then go through.
    fsys::permissions(hook, fsys::perms::owner_all);
    put("local.md", "mine\n");
    commit_all("local");
    auto s = sync_now();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, "git_error");
    EXPECT_NE(s.error().message.find("push rejected: refs/heads/main"), std::string::npos) << s.error().message;
    // The local commit stays after the refusal, so the work repository is still one commit ahead.
    EXPECT_NE(local_head(), remote_head());
}

TEST_F(SyncTest, PushFetchAndCloneOverTheGitProtocol) {
    GitDaemon daemon(remotes_.path());
    auto first = sync_now(daemon.url("/notes.git"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(remote_head(), local_head());
    // Pushes through the file path, not the daemon; the fetch below then has to find the commit
    // over the git protocol.
    remote_commit("remote.md", "from afar\n");
    auto fetched = sync::fetch(dir(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(fetched->behind, 1u);
    auto second = sync_now();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(get("remote.md"), "from afar\n");
    const fsys::path copy = others_.path() / "copy";
    auto cloned = vnkn_serve::git::repo::clone_repo_with_flag(daemon.url("/notes.git"), copy, std::nullopt,
                                                              std::nullopt, std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_EQ(read(copy / "remote.md"), "from afar\n");
    // Uses a new target folder, so the failure comes from the missing repository and not from the
    // copy made above.
    EXPECT_FALSE(vnkn_serve::git::repo::clone_repo_with_flag(daemon.url("/missing.git"), others_.path() / "none",
                                                             std::nullopt, std::nullopt,
                                                             std::make_shared<std::atomic<bool>>(false)));
}

}  // namespace

// The git routes against the real service: forms in, envelopes out.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/http/test_server.hpp"
#include "base/json/value.hpp"
#include "base/utils/utils.hpp"
#include "support/publish_remote.hpp"
#include "service_suite.hpp"
#include "support/http_remote.hpp"
#include "support/wait_for.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// One service process is shared by the whole suite, while gtest builds a new fixture object, and
// so a new `ws`, for each test. A test can therefore rely on its work dir not being a repository
// until it runs init or clone there.
class GitRoutes : public test_support::ServiceSuite {
protected:
    // `home` has to exist before the service starts, because its path goes into the environment.
    // Pointing HOME and XDG_CONFIG_HOME at it, with the system config switched off, keeps the
    // machine's own git settings out of the results. With GIT_TERMINAL_PROMPT=0 git fails when it
    // lacks credentials instead of waiting for someone to type them.
    static void SetUpTestSuite() {
        home = new TempWorkspace(true);
        start({"HOME=" + home->str(), "XDG_CONFIG_HOME=" + home->str(), "GIT_CONFIG_NOSYSTEM=1",
               "GIT_TERMINAL_PROMPT=0"});
    }
    // This hides the base class's static of the same name, so the base has to be called by hand.
    // It goes first, as the service still has `home` as its HOME until then.
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete home;
        home = nullptr;
    }

    // Fills in `workDir` only when the form has none, so a test may name another folder by passing
    // its own.
    Reply call(const std::string& route, std::initializer_list<std::pair<const std::string, Value>> fields) const {
        Value body = Value::object(fields);
        if (!body.find("workDir")) body["workDir"] = ws.str();
        return post(route, body.dump());
    }
    // Sends the text exactly as given. Tests use it for forms that are wrong on purpose and for
    // the clone routes, which take `targetDir` and no `workDir`.
    Reply post(const std::string& route, const std::string& body) const { return api().post_text(route, body); }

    static inline TempWorkspace* home = nullptr;
    TempWorkspace ws{true};
};

// Both status routes treat a plain folder as a normal answer with `isRepo` false, unlike stage,
// which refuses one with a 400.
TEST_F(GitRoutes, StatusOutsideARepository) {
    auto r = call("/git/status", {});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"isRepo":false,"porcelain":""}})");
    EXPECT_EQ(call("/git/status_detail", {}).body,
              R"({"ok":true,"data":{"isRepo":false,"staged":[],"unstaged":[],"untracked":[]}})");
}

TEST_F(GitRoutes, InitStageAllCommitAndHistory) {
    EXPECT_EQ(call("/git/init", {}).body, R"({"ok":true})");
    ws.write("notes/a.md", "a\n");
    // The two dot files are there although the test wrote only the note, so they come from init.
    // An untracked folder is listed once by its own name, not file by file, and the text has no
    // closing newline.
    EXPECT_EQ(call("/git/status", {}).json()["data"]["porcelain"].as_string(),
              "?? .gitattributes\n?? .gitignore\n?? notes");
    // `all` stages everything and ignores the listed paths.
    EXPECT_EQ(call("/git/stage", {{"all", true}, {"paths", Value::array({Value("../outside")})}}).body,
              R"({"ok":true})");
    auto commit = call("/git/commit", {{"message", "first"}});
    // An assertion rather than an expectation, since the id read from `data` below is needed by
    // the rest of the test.
    ASSERT_EQ(commit.status, 200u) << commit.body;
    std::string id = commit.json()["data"].as_string();
    // 40 characters is the length of a full SHA-1 id in hex, so an abbreviated one would fail
    // here.
    EXPECT_EQ(id.size(), 40u);
    auto history = call("/git/history", {});
    EXPECT_EQ(history.json()["data"]["items"].as_array().at(0)["oid"].as_string(), id);
    EXPECT_EQ(call("/git/revision/seek", {{"oid", id}}).body, R"({"ok":true,"data":{}})");
    // An empty `oid` still yields a tag on a commit: the reply carries the id of the one made
    // above.
    auto tag = call("/git/tag", {{"oid", ""}, {"tag", "v1"}});
    EXPECT_EQ(tag.body, R"({"ok":true,"data":{"tag":"v1","oid":")" + id + R"("}})");
}

TEST_F(GitRoutes, OperationErrorsAreErrFsAndFormFaultsPlainText) {
    // `ws` is not a repository here, yet the answer is about the message: two spaces count as
    // blank, and that is reported ahead of the missing repository.
    auto blank = call("/git/commit", {{"message", "  "}});
    EXPECT_EQ(blank.status, 400u);
    EXPECT_EQ(blank.body, R"({"ok":false,"error":{"code":"empty_message","message":"commit message required"}})");
    auto not_repo = call("/git/stage", {{"paths", Value::array({Value("a.md")})}});
    EXPECT_EQ(not_repo.status, 400u);
    EXPECT_EQ(not_repo.json()["error"]["code"].as_string(), "not_a_repo");
    // A number where text is expected is a fault of the form itself, so the reply is a 422 whose
    // body must not contain the start of an `ok` envelope.
    auto refused = post("/git/status", R"({"workDir":1})");
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.body.find("{\"ok\""), std::string::npos) << refused.body;
}

TEST_F(GitRoutes, AFolderHoldingNulIsRefusedLikeAPathHoldingOne) {
    // `ws` is made a real repository so that a path cut at the NUL would lead to a working folder
    // and a 200. Without this, a truncated path could fail for some other reason.
    ASSERT_EQ(call("/git/init", {}).status, 200u);
    // The explicit length 2 is needed: built from the bare literal, the string would end at the
    // NUL and add nothing to `ws`.
    const std::string cut = ws.str() + std::string("\0x", 2);  // the system would read only `ws`
    struct Case {
        std::string route;
        Value body;
    };
    // In the clone case the NUL is the very last character, and the expected code concerns the
    // path, not the remote, though nothing is set up to serve that URL.
    const std::vector<Case> cases = {
        {"/git/status", Value::object({{"workDir", cut}})},
        {"/git/init", Value::object({{"workDir", cut}})},
        {"/git/stage", Value::object({{"workDir", cut}, {"all", true}})},
        {"/git/clone", Value::object({{"url", "http://127.0.0.1:1/a.git"}, {"targetDir", (ws / "c").string() + '\0'}})},
    };
    for (const auto& c : cases) {
        auto r = post(c.route, c.body.dump());
        EXPECT_EQ(r.status, 400u) << c.route << " " << r.body;
        EXPECT_EQ(r.code(), "path_invalid") << c.route;
        EXPECT_EQ(r.message(), "file name contained an unexpected NUL byte") << c.route;
    }
}

// Runs git through the shell and returns the status from `system`, which is 0 only if both the
// `cd` and git succeeded. `dir` is put in single quotes, but `args` is pasted in as it stands, so
// the shell splits it at spaces. It runs in the test's own environment, not the service's, which
// is why commits pass their identity with `-c`.
int run_git(const sfs::path& dir, const std::string& args) {
    std::string cmd = "cd '" + dir.string() + "' && git " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
}

TEST_F(GitRoutes, CloneFromABareRemoteAndRefusals) {
    TempWorkspace remotes(true);
    ASSERT_EQ(run_git(remotes.str(), "init -q -b main seed"), 0);
    remotes.write("seed/a.md", "a\n");
    ASSERT_EQ(run_git(remotes.str() + "/seed", "add -A"), 0);
    ASSERT_EQ(run_git(remotes.str() + "/seed", "-c user.name=t -c user.email=t@e commit -q -m first"), 0);
    ASSERT_EQ(run_git(remotes.str(), "clone -q --bare seed notes.git"), 0);
    TempWorkspace targets(true);
    // `copy` does not exist yet; the clone has to create it.
    std::string target = targets.str() + "/copy";
    auto r = post("/git/clone", R"({"url":")" + remotes.str() + R"(/notes.git","targetDir":")" + target + R"("})");
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"branch":"main","workDir":")" + target + R"("}})");
    // The same form again: the target now holds the first clone, so it is refused rather than
    // overwritten or reused.
    auto again = post("/git/clone", R"({"url":")" + remotes.str() + R"(/notes.git","targetDir":")" + target + R"("})");
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(
        again.body,
        R"({"ok":false,"error":{"code":"already_repo","message":"target directory is already a git repository"}})");
    // Cancelling a clone that is not running counts as a success.
    EXPECT_EQ(post("/git/clone/cancel", R"({"targetDir":"/nowhere"})").body, R"({"ok":true})");
}

TEST_F(GitRoutes, SecondCloneOfATargetIsBusyAndCancelStopsTheFirst) {
    // Set on the remote's thread and read on the test's, hence atomic.
    std::atomic<bool> asked{false};
    auto remote = base::http::TestServer::start([&](const base::http::Request&) {
        asked = true;
        // The delay keeps the first clone in flight while the busy and cancel requests are made. A
        // clone that was not cancelled would meet the 404 instead of ending as `aborted`.
        return base::http::TestReply{.status = 404, .body = "slow", .delay = std::chrono::milliseconds(3000)};
    });
    ASSERT_TRUE(remote);
    TempWorkspace targets(true);
    std::string target = targets.str() + "/slow";
    std::string body = R"({"url":")" + (*remote)->url("/notes.git") + R"(","targetDir":")" + target + R"("})";
    Reply first;
    std::thread runner([&] { first = post("/git/clone", body); });
    // Once the remote has been asked, the first clone is surely under way. Posting the second one
    // earlier could let it win the target and leave the first to be called busy.
    test_support::wait_for([&] { return asked.load(); });
    ASSERT_TRUE(asked);
    auto busy = post("/git/clone", body);
    EXPECT_EQ(busy.body,
              R"({"ok":false,"error":{"code":"busy","message":"clone already in progress for this target"}})");
    EXPECT_EQ(post("/git/clone/cancel", R"({"targetDir":")" + target + R"("})").body, R"({"ok":true})");
    // `first` is written by the runner thread without a lock, so it may be read only after the
    // join.
    runner.join();
    EXPECT_EQ(first.status, 400u);
    EXPECT_EQ(first.body, R"({"ok":false,"error":{"code":"aborted","message":"clone cancelled"}})");
    // Cancelling also leaves no target folder behind.
    EXPECT_FALSE(sfs::exists(target));
}

// A service killed part-way through a clone (the remote holds back its answer to the pack request
// or to the LFS batch) leaves the repository in the target folder; the next clone into that folder
// works, and holds nothing of the killed one.
TEST_F(GitRoutes, TheNextCloneAfterOneKilledPartWayWorks) {
    for (const std::string_view held_request : {"/git-upload-pack", "/info/lfs/objects/batch"}) {
        SCOPED_TRACE(held_request);
        TempWorkspace served(true);
        const std::string video(64 * 1024, 'v');
        // Git LFS names an object by the SHA-256 of its content, so this one value serves the
        // pointer file, the batch request and the stored object.
        const std::string oid = base::utils::sha256(video);
        test_support::run_git(home->path(), served.path(), {"init", "--bare", "--initial-branch=main", "notes.git"});
        TempWorkspace seed(true);
        test_support::run_git(home->path(), seed.path(), {"init", "--initial-branch=main"});
        seed.write("a.md", "a\n");
        // The pointer is written by hand, so the commit holds only these three lines and the 65536
        // bytes themselves must come from the remote's object store.
        seed.write("video.bin", "version https://git-lfs.github.com/spec/v1\noid sha256:" + oid + "\nsize " +
                                    std::to_string(video.size()) + "\n");
        test_support::run_git(home->path(), seed.path(), {"add", "-A"});
        test_support::run_git(home->path(), seed.path(), {"commit", "-m", "first"});
        test_support::run_git(home->path(), seed.path(), {"push", (served.path() / "notes.git").string(), "main"});
        test_support::HttpRemote http(served.path());
        http.put_object(oid, video);
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> asked{false};
        // Only the first matching request is held, because `exchange` returns true for later ones.
        // The second clone asks for the same path and has to be answered at once. The wait has a
        // limit, so a failing test cannot block the remote for good.
        http.on_request([&asked, released, held_request](const base::http::Request& req) {
            if (!req.head.path().ends_with(held_request) || asked.exchange(true)) return;
            released.wait_for(test_support::wait_guard);
        });

        TempWorkspace targets(true);
        const std::string target = targets.str() + "/copy";
        const Value auth = Value::object({{"username", std::string(test_support::HttpRemote::USER)},
                                          {"password", std::string(test_support::HttpRemote::PASSWORD)}});
        // The same form goes to whichever service is passed in: first the one to be killed, then
        // the suite's own.
        const auto clone = [&](const test_support::Api& through) {
            return through.post("/git/clone", Value::object({{"url", http.url("/auth/notes.git")},
                                                             {"targetDir", target},
                                                             {"auth", auth}}));
        };
        {
            // A process of its own, since the suite's shared service must survive to make the
            // second clone and serve the other tests.
            test_support::ServerProcess killed({"NO_COLOR=1", "HOME=" + home->str(), "XDG_CONFIG_HOME=" + home->str(),
                                                "GIT_CONFIG_NOSYSTEM=1", "GIT_TERMINAL_PROMPT=0",
                                                "QUILLO_CLOUD_GIT_ORIGIN=" + http.url("")});
            const test_support::Api own(killed.port());
            auto cloning = std::async(std::launch::async, [&] { return clone(own); });
            // Also stops when the clone ends early, so a clone that fails before the held request
            // shows its answer at once instead of using up the wait.
            const bool held = test_support::wait_for([&] {
                return asked.load() || cloning.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            // SIGKILL cannot be caught, so the service gets no chance to tidy the target. The
            // remote is let go only after this; released sooner, the clone might finish.
            killed.child().signal(SIGKILL);
            const Reply answer = cloning.get();
            // Comes before the assertion, which would leave the test and skip it on failure.
            release.set_value();
            ASSERT_TRUE(held && asked) << answer.body;
        }
        // Makes sure there really is a leftover repository; otherwise the clone below would be an
        // ordinary one into an empty place.
        ASSERT_TRUE(sfs::is_directory(sfs::path(target) / ".git"));

        const Reply again = clone(api());
        ASSERT_EQ(again.status, 200u) << again.body;
        EXPECT_EQ(targets.read("copy/a.md"), "a\n");
        EXPECT_FALSE(sfs::exists(sfs::path(target) / ".git/quillo-clone-unfinished"));
    }
}

// Two syncs and a stage of one work dir, the second sync and the stage asked while the first sync waits
// on the remote: neither begins until the first has ended. The second sync asks the remote nothing
// before then, the stage answers after the first sync's pack request was let go, and the remote's notes
// are all in the work tree afterwards, with only the local change staged.
TEST_F(GitRoutes, SyncsOfOneWorkDirRunOneAtATime) {
    TempWorkspace served(true);
    ASSERT_EQ(run_git(served.path(), "init -q --bare -b main notes.git"), 0);
    TempWorkspace seed(true);
    ASSERT_EQ(run_git(seed.path(), "init -q -b main"), 0);
    seed.write("a.md", "a\n");
    ASSERT_EQ(run_git(seed.path(), "add -A"), 0);
    ASSERT_EQ(run_git(seed.path(), "-c user.name=t -c user.email=t@e commit -q -m first"), 0);
    ASSERT_EQ(run_git(seed.path(), "push -q " + (served.path() / "notes.git").string() + " main"), 0);
    test_support::HttpRemote http(served.path());
    // Cloned before the 200 notes are pushed, so `ws` is one commit behind and the first sync has
    // a pack to ask for.
    ASSERT_EQ(run_git(ws.path(), "clone -q " + http.url("/notes.git") + " ."), 0);
    for (int i = 0; i < 200; ++i)
        seed.write("n/" + std::to_string(i) + ".md", "note " + std::to_string(i) + "\n");
    ASSERT_EQ(run_git(seed.path(), "add -A"), 0);
    ASSERT_EQ(run_git(seed.path(), "-c user.name=t -c user.email=t@e commit -q -m notes"), 0);
    ASSERT_EQ(run_git(seed.path(), "push -q " + (served.path() / "notes.git").string() + " main"), 0);

    // What the remote is asked, in order, and where the first sync's pack request is let go.
    std::mutex seen_lock;
    // Holds request paths mixed with the marks `(let go)` and `(staged)`, so the order of events
    // on different threads can be read from one list.
    std::vector<std::string> seen;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    http.on_request([&](const base::http::Request& req) {
        {
            // The lock covers only the push and is dropped before the wait. Kept during the wait,
            // it would stop a request of the second sync from being recorded, which is the very
            // thing the test looks for.
            std::lock_guard hold(seen_lock);
            seen.push_back(std::string(req.head.path()));
        }
        if (!req.head.path().ends_with("/git-upload-pack") || held.exchange(true)) return;
        released.wait_for(test_support::wait_guard);
        std::lock_guard hold(seen_lock);
        seen.push_back("(let go)");
    });
    // The remote's second commit adds only files under `n/`, so this edit does not conflict with
    // it and should outlive the syncs.
    ws.write("a.md", "a, changed here\n");
    auto first = std::async(std::launch::async, [&] { return call("/git/sync", {}); });
    // The second sync and the stage start only when the first sync is known to be stuck at the
    // remote.
    ASSERT_TRUE(test_support::wait_for([&] { return held.load(); }));
    auto second = std::async(std::launch::async, [&] { return call("/git/sync", {}); });
    auto stage = std::async(std::launch::async, [&] {
        Reply r = call("/git/stage", {{"all", true}});
        std::lock_guard hold(seen_lock);
        // Recorded after the reply has arrived, so the mark stands for the end of the stage, not
        // its start.
        seen.push_back("(staged)");
        return r;
    });
    release.set_value();
    // All three are collected before any check, so no request is still running when the work tree
    // and `seen` are examined.
    const Reply one = first.get(), two = second.get(), staged = stage.get();
    EXPECT_EQ(one.status, 200u) << one.body;
    EXPECT_EQ(two.status, 200u) << two.body;
    EXPECT_EQ(staged.body, R"({"ok":true})");
    // A single entry: none of the 200 pulled notes shows up as deleted, changed or untracked.
    EXPECT_EQ(call("/git/status", {}).json()["data"]["porcelain"].as_string(), "M a.md");

    std::lock_guard hold(seen_lock);
    // The first pack request in the list is the one that was held. A good run reads like
    // `/notes.git/git-upload-pack`, `(let go)`, and so on; a request made during the hold would
    // sit between those two.
    const auto held_at = std::find_if(seen.begin(), seen.end(),
                                      [](const std::string& p) { return p.ends_with("/git-upload-pack"); });
    ASSERT_NE(held_at, seen.end());
    ASSERT_NE(held_at + 1, seen.end());
    EXPECT_EQ(*(held_at + 1), "(let go)") << "the second sync asked the remote while the first was held";
    // The stage waited for the first sync: it did not write back an index read before that sync's.
    EXPECT_LT(std::find(seen.begin(), seen.end(), "(let go)"), std::find(seen.begin(), seen.end(), "(staged)"));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(ws.read("n/" + std::to_string(i) + ".md"), "note " + std::to_string(i) + "\n");
}

TEST_F(GitRoutes, SyncFetchAndStatusWithoutRemote) {
    EXPECT_EQ(call("/git/init", {}).body, R"({"ok":true})");
    // Having no remote is an idle state rather than an error, and sync and fetch word it alike.
    // The status route adds `hasTracking` and leaves out the message.
    const std::string idle =
        R"({"ok":true,"data":{"configured":false,"branch":"main","ahead":0,"behind":0,"state":"idle","message":"remote not configured"}})";
    EXPECT_EQ(call("/git/sync", {}).body, idle);
    EXPECT_EQ(call("/git/fetch", {}).body, idle);
    const std::string status =
        R"({"ok":true,"data":{"configured":false,"branch":"main","ahead":0,"behind":0,"hasTracking":false,"state":"idle"}})";
    EXPECT_EQ(call("/git/sync/status", {}).body, status);
    // The `.invalid` domain never resolves, so the unchanged answer shows the proxy is not needed
    // when there is no remote.
    EXPECT_EQ(call("/git/sync/status", {{"proxyUrl", "http://proxy.invalid:1"}}).body, status);
    TempWorkspace plain(true);
    // Sync reports `not_repo` where stage reports `not_a_repo`; the two codes differ and clients
    // see both.
    auto not_repo = post("/git/sync", R"({"workDir":")" + plain.str() + R"("})");
    EXPECT_EQ(not_repo.status, 400u);
    EXPECT_EQ(not_repo.body, R"({"ok":false,"error":{"code":"not_repo","message":"not a git repository"}})");
}

}  // namespace

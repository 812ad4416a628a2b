// The publish push routes over a real service: the push, its cancellation and the publish history,
// against bare remotes on disk and a loopback smart-HTTP remote.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <string>

#include "service_suite.hpp"
#include "support/http_remote.hpp"
#include "support/publish_remote.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"

namespace {

namespace fsys = std::filesystem;
using base::json::Value;
using test_support::BareRemote;
using test_support::HttpRemote;
using test_support::Reply;
using test_support::TempDir;
using test_support::TempWorkspace;

// A point where one request of a remote waits: the test sees it arrive and lets it go on.
class Gate {
public:
    // Waiting releases the mutex, so the test can call arrived() and open() meanwhile. If the gate
    // is already open, the request passes at once. The wait is bounded because a test that fails
    // before open() still has to end: the future of its push blocks in its destructor until the
    // push returns.
    void hold() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, test_support::wait_guard, [&] { return open_; });
    }
    bool arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    // Opening is for good: a gate is never shut again, so a test needs one for each stop it wants.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// Holds the `nth` request (from 1) for which `matches` holds at `gate`.
template <class Matches>
void hold_request(HttpRemote& http, Gate& gate, int nth, Matches matches) {
    // The handler outlives this call, so the counter is shared with it, and it is atomic because
    // requests may be handled on different threads.
    auto seen = std::make_shared<std::atomic<int>>(0);
    http.on_request([&gate, nth, seen, matches](const base::http::Request& req) {
        // The match is tested first, so other requests do not advance the count. With `nth` 2, the
        // first match counts 1 and passes, the second counts 2 and is held, and a third counts 3
        // and passes.
        if (matches(req) && ++*seen == nth) gate.hold();
    });
}

// The request that asks for the objects of a clone or fetch. The listing of refs that comes before
// it has a path ending in /info/refs and so does not match.
bool upload_pack_post(const base::http::Request& req) { return req.head.path().ends_with("/git-upload-pack"); }
bool upload_pack_refs(const base::http::Request& req) {
    return req.head.path().ends_with("/info/refs") && req.head.query() == "service=git-upload-pack";
}
// Git asks for this listing when it begins a push, so its arrival marks the point where the clone
// is over and nothing has been sent yet.
bool receive_pack_refs(const base::http::Request& req) {
    return req.head.path().ends_with("/info/refs") && req.head.query() == "service=git-receive-pack";
}

// The service with a home of its own: no git configuration of the machine's user, no prompts.
class PublishRoutes : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        // The folder has to exist before the service starts, since its path goes into the
        // environment of the process.
        home = new TempDir("quillo-home");
        start({"HOME=" + home->str(), "XDG_CONFIG_HOME=" + (home->path() / ".config").string(), "GIT_CONFIG_NOSYSTEM=1",
               "GIT_TERMINAL_PROMPT=0"});
    }
    static void TearDownTestSuite() {
        // The base is torn down before the folder is deleted, because the service was started with
        // that folder as its home.
        ServiceSuite::TearDownTestSuite();
        delete home;
    }
    static Reply post(const std::string& route, const fsys::path& work_dir) {
        return api().post(route, Value::object({{"workDir", work_dir.string()}}));
    }

    // The workspace open in the service, with an exported site of two pages.
    void SetUp() override {
        ws.write("__vantle/vantle.yaml", "");
        ws.write("__vantle/dist/index.html", "<h1>home</h1>");
        ws.write("__vantle/dist/posts/a/index.html", "<p>a</p>");
        // A fatal failure in the set-up keeps the test body from running against a workspace that
        // is not open.
        ASSERT_EQ(post("/workspace/open", ws.path()).status, 200u);
    }
    // The section is pasted in as raw JSON, so it has to be a complete value. Each call rewrites
    // the whole file, and settings of an earlier call are gone.
    void configure(const std::string& publish_section) {
        ws.write("__vantle/quillo/quillo.json", "{\"publish\":" + publish_section + "}");
    }
    // Pushes the test's own workspace unless `work_dir` names another. The export is turned off by
    // default, so what gets pushed is the dist folder as the test wrote it.
    Reply push(const std::string& url, Value extra = Value::object({}), const fsys::path& work_dir = {}) {
        Value body = Value::object({{"workDir", (work_dir.empty() ? ws.path() : work_dir).string()},
                                    {"remoteUrl", url},
                                    {"exportBeforePush", false}});
        // Merged last, so a key in `extra` replaces the default of the same name.
        for (const auto& [key, value] : extra.as_object()) body.as_object()[key] = value;
        return api().post("/publish/push", body);
    }
    // The rows come newest first, so index 0 is the latest push that was recorded.
    Value history() { return post("/publish/history", ws.path()).json()["data"]; }
    std::string publish_log() { return api().get("/publish/log/snapshot").body; }
    // No work clone is left behind, whatever the outcome.
    bool no_work_clone_left() {
        const fsys::path folder = ws / "__vantle/cache/publish-push";
        // The folder that holds the clones may stay behind empty. Its existence is tested first
        // because is_empty throws on a path that is not there.
        return !fsys::exists(folder) || fsys::is_empty(folder);
    }

    static inline TempDir* home = nullptr;
    TempWorkspace ws;
    // Made anew for each test, after the suite's set-up has filled `home`, which is null until
    // then.
    BareRemote remote{home->path()};
};

TEST_F(PublishRoutes, PublishesToANewBranchThatStartsEmptyAndRecordsThePush) {
    configure(R"({"branch":"   "})");  // blank: the branch "dist"

    Reply r = push(remote.url());

    ASSERT_EQ(r.status, 200u) << r.body;
    Value data = r.json()["data"];
    EXPECT_EQ(data["branch"].as_string(), "dist");
    EXPECT_EQ(data["message"].as_string(), "推送成功");
    EXPECT_EQ(data["noChange"], Value(false));
    EXPECT_EQ(data["shortSha"].as_string(), remote.rev("dist").substr(0, 7));
    // Two commits, newest first: the one with the pages and, beneath it, the one that started the
    // branch.
    const auto subjects = remote.subjects("dist");
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_TRUE(subjects[0].starts_with("publish dist 20")) << subjects[0];
    EXPECT_EQ(subjects[1], "init publish branch");
    // The parent commit holds no files, so the new branch did not begin from the content of main.
    EXPECT_TRUE(remote.files("dist~1").empty());
    EXPECT_EQ(remote.files("dist"), (std::map<std::string, std::string>{{"index.html", "<h1>home</h1>"},
                                                                        {"posts/a/index.html", "<p>a</p>"}}));
    EXPECT_EQ(remote.files("main"), (std::map<std::string, std::string>{{"README.md", "remote\n"}}));
    Value rows = history();
    ASSERT_EQ(rows.as_array().size(), 1u);
    EXPECT_EQ(rows.as_array()[0]["shortSha"], data["shortSha"]);
    EXPECT_EQ(rows.as_array()[0]["ok"], Value(true));
    EXPECT_EQ(rows.as_array()[0]["message"].as_string(), "推送成功");
    EXPECT_TRUE(no_work_clone_left());
    const std::string log = publish_log();
    for (const char* line : {"── pushing to remote ──", "Create orphan branch dist", "Sync dist → / (branch=dist)",
                             "Commit: publish dist ", "Push dist…", "Push done ("})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(PublishRoutes, TheSameDistTwiceChangesNothingTheSecondTime) {
    ASSERT_EQ(push(remote.url()).status, 200u);
    const std::string tip = remote.rev("dist");

    Reply again = push(remote.url());

    ASSERT_EQ(again.status, 200u) << again.body;
    // The whole body is compared, which also pins that an answer without changes carries neither a
    // short SHA nor a tag.
    EXPECT_EQ(again.body, R"({"ok":true,"data":{"ok":true,"branch":"dist","message":"无变更","noChange":true}})");
    EXPECT_EQ(remote.rev("dist"), tip);
    Value rows = history();
    // A push that finds nothing to change still gets a row, with a dash where the SHA would be.
    ASSERT_EQ(rows.as_array().size(), 2u);
    EXPECT_EQ(rows.as_array()[0]["shortSha"].as_string(), "-");
    EXPECT_EQ(rows.as_array()[0]["ok"], Value(true));
    EXPECT_EQ(rows.as_array()[0]["message"].as_string(), "无变更");
}

// The mirror compares the bytes of a page with the clone's, not its size and time: a page
// rewritten with as many bytes and its modification time put back is published.
TEST_F(PublishRoutes, APageChangedWithItsSizeAndTimeKeptIsPublished) {
    ASSERT_EQ(push(remote.url()).status, 200u);
    const fsys::path page = ws / "__vantle/dist/posts/a/index.html";
    const auto written = fsys::last_write_time(page);
    // Both versions of the page are eight bytes long, and the time saved before this write is put
    // back after it, so only the content tells them apart.
    ws.write("__vantle/dist/posts/a/index.html", "<p>b</p>");
    fsys::last_write_time(page, written);

    Reply again = push(remote.url());

    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.json()["data"]["noChange"], Value(false));
    EXPECT_EQ(again.json()["data"]["shortSha"].as_string(), remote.rev("dist").substr(0, 7));
    EXPECT_EQ(remote.files("dist"), (std::map<std::string, std::string>{{"index.html", "<h1>home</h1>"},
                                                                        {"posts/a/index.html", "<p>b</p>"}}));
    EXPECT_TRUE(no_work_clone_left());
}

TEST_F(PublishRoutes, ATagWithoutChangesLandsOnTheTip) {
    ASSERT_EQ(push(remote.url()).status, 200u);

    // The blanks around the tag are there to be trimmed: the answer and the remote know it as
    // "v1".
    Reply tagged = push(remote.url(), Value::object({{"tag", " v1 "}}));

    ASSERT_EQ(tagged.status, 200u) << tagged.body;
    Value data = tagged.json()["data"];
    EXPECT_EQ(data["message"].as_string(), "无内容变更，已推送 tag");
    EXPECT_EQ(data["noChange"], Value(true));
    EXPECT_EQ(data["tag"].as_string(), "v1");
    EXPECT_EQ(remote.rev("v1"), remote.rev("dist"));
    EXPECT_EQ(data["shortSha"].as_string(), remote.rev("dist").substr(0, 7));
    // The row adds the tag to the message, while the answer keeps the tag in a field of its own.
    EXPECT_EQ(history().as_array()[0]["message"].as_string(), "无内容变更，已推送 tag · tag v1");
}

TEST_F(PublishRoutes, ASubFolderKeepsTheRestOfTheBranch) {
    remote.seed("dist", {{"README.md", "branch readme\n"}, {"other/keep.txt", "kept"}, {"site/blog/old.html", "old"}});
    // Blanks and outer slashes are dropped, so this means the folder site/blog, which the log
    // shows with a leading slash.
    configure(R"({"path":" /site/blog/ "})");

    Reply r = push(remote.url(), Value::object({{"message", "  new posts  "}}));

    ASSERT_EQ(r.status, 200u) << r.body;
    // A copy that is not const, since operator[] needs one. A file that is missing reads as an
    // empty string and fails its comparison.
    auto files = remote.files("dist");
    EXPECT_EQ(files["README.md"], "branch readme\n");
    EXPECT_EQ(files["other/keep.txt"], "kept");
    EXPECT_EQ(files["site/blog/index.html"], "<h1>home</h1>");
    EXPECT_EQ(files["site/blog/posts/a/index.html"], "<p>a</p>");
    // The old page lies inside the published folder but not in dist, so the mirror deletes it; the
    // files outside that folder are left alone.
    EXPECT_FALSE(files.contains("site/blog/old.html"));
    EXPECT_EQ(remote.subjects("dist").front(), "new posts");
    EXPECT_NE(publish_log().find("Sync dist → /site/blog (branch=dist)"), std::string::npos);
}

// One push that must be refused: the address and settings it runs with, and the error code and
// message it must get. An unset `publish` stands for an empty section.
struct RefusedCase {
    std::string name;
    std::string url;
    std::optional<std::string> publish;  // the publish section
    bool empty_dist = false;
    std::string code, message;
};

TEST_F(PublishRoutes, RefusesBadRequestsBeforeAnythingIsCloned) {
    const RefusedCase cases[] = {
        {"remote of spaces", "   ", std::nullopt, false, "remote_missing", "请先配置工作区 Git 远程"},
        {"path with ..", remote.url(), R"({"path":"a/../b"})", false, "publish_push", "invalid publish.path: a/../b"},
        {"empty dist", remote.url(), std::nullopt, true, "dist_empty", "请先导出站点（dist 目录为空）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.publish.value_or("{}"));
        // Nothing writes the pages back between cases, so the case that empties dist has to stay
        // last.
        if (c.empty_dist) {
            fsys::remove_all(ws / "__vantle/dist");
            fsys::create_directory(ws / "__vantle/dist");
        }
        Reply r = push(c.url);
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.message(), c.message);
        EXPECT_FALSE(remote.has_branch("dist"));
        EXPECT_FALSE(fsys::exists(ws / "__vantle/cache/publish-history.json"));
        // Stricter than no_work_clone_left(): even the folder for the clones must not have been
        // made, which shows that the refusal came before any cloning.
        EXPECT_FALSE(fsys::exists(ws / "__vantle/cache/publish-push"));
    }
}

TEST_F(PublishRoutes, AFolderThatIsNotTheOpenWorkspaceIsRefused) {
    TempWorkspace other;
    // The other folder has a page to publish, so the refusal cannot be blamed on an empty dist.
    other.write("__vantle/dist/index.html", "x");

    Reply r = push(remote.url(), Value::object({}), other.path());

    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "workspace_not_open");
    EXPECT_FALSE(remote.has_branch("dist"));
}

TEST_F(PublishRoutes, ANonFastForwardIsRefusedAndRecordedAsAFailure) {
    remote.seed("dist", {{"index.html", "v1"}});
    HttpRemote http(remote.folder());
    // Someone else publishes between the clone and the push.
    auto seen = std::make_shared<std::atomic<int>>(0);
    http.on_request([this, seen](const base::http::Request& req) {
        // The clone has v1 by now, and the seed moves the branch on just as the push begins. The
        // counter limits this to one time, so later requests find the branch settled.
        if (receive_pack_refs(req) && ++*seen == 1) remote.seed("dist", {{"index.html", "someone else"}});
    });

    Reply r = push(http.url(BareRemote::served_path));

    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "git_error");
    EXPECT_EQ(remote.files("dist")["index.html"], "someone else");
    Value rows = history();
    ASSERT_EQ(rows.as_array().size(), 1u);
    EXPECT_EQ(rows.as_array()[0]["ok"], Value(false));
    EXPECT_EQ(rows.as_array()[0]["shortSha"].as_string(), "-");
    // A failed push is recorded too, with the same message that the caller got and a dash for the
    // SHA.
    EXPECT_EQ(rows.as_array()[0]["message"].as_string(), r.message());
    EXPECT_TRUE(no_work_clone_left());
}

TEST_F(PublishRoutes, AnUpdateTheRemoteRefusesFailsThePush) {
    remote.seed("dist", {{"index.html", "v1"}});
    // Git runs the update hook once for each ref and refuses that ref when the hook exits with a
    // non-zero status. The text the hook prints is not part of the message expected below.
    remote.hook("update", "echo 'publishing is closed' >&2\nexit 1\n");
    HttpRemote http(remote.folder());

    Reply r = push(http.url(BareRemote::served_path));

    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "git_error");
    EXPECT_EQ(r.message(), "push rejected: refs/heads/dist: hook declined");
    EXPECT_EQ(remote.files("dist")["index.html"], "v1");
    EXPECT_EQ(history().as_array()[0]["ok"], Value(false));
    EXPECT_TRUE(no_work_clone_left());
}

TEST_F(PublishRoutes, ACancelStopsAPushWhoseCloneIsSlow) {
    HttpRemote http(remote.folder());
    Gate gate;
    hold_request(http, gate, 1, upload_pack_post);
    // The push answers only at its end, so it runs on a thread of its own while this one watches
    // the gate and cancels.
    auto pushed = std::async(std::launch::async, [&] { return push(http.url(BareRemote::served_path)); });
    ASSERT_TRUE(test_support::wait_for([&] { return gate.arrived(); }));

    EXPECT_EQ(post("/publish/push/cancel", ws.path()).body, R"({"ok":true})");
    // The answer is awaited before the gate opens: the push has to stop while the remote is still
    // silent. Opened first, the gate would let the clone finish and the test would not show that.
    Reply r = pushed.get();
    gate.open();

    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "aborted");
    EXPECT_EQ(r.message(), "推送已取消");
    EXPECT_FALSE(remote.has_branch("dist"));
    // Unlike a push that fails, a cancelled one leaves no row in the history.
    EXPECT_FALSE(fsys::exists(ws / "__vantle/cache/publish-history.json"));
    EXPECT_TRUE(no_work_clone_left());
}

// The second push clears the service-wide flag; the first one stays cancelled all the same.
TEST_F(PublishRoutes, ACancelledPushStaysStoppedWhenTheNextOneStarts) {
    HttpRemote http(remote.folder());
    Gate gate;
    hold_request(http, gate, 2, upload_pack_refs);  // the first push's fetch, after its clone
    auto first = std::async(std::launch::async, [&] { return push(http.url(BareRemote::served_path)); });
    ASSERT_TRUE(test_support::wait_for([&] { return gate.arrived(); }));
    ASSERT_EQ(post("/publish/push/cancel", ws.path()).status, 200u);

    // Goes to the remote on disk and not through the HTTP server, so its requests are neither
    // counted nor held by the gate, which stays shut until this push has answered.
    Reply second = push(remote.url());
    gate.open();
    Reply cancelled = first.get();

    EXPECT_EQ(second.status, 200u) << second.body;
    EXPECT_EQ(cancelled.code(), "aborted");
    // One commit that started the branch and one of the second push: the cancelled push has added
    // nothing, and the history below has a single row for the same reason.
    EXPECT_EQ(remote.subjects("dist").size(), 2u);
    EXPECT_EQ(history().as_array().size(), 1u);
    EXPECT_TRUE(no_work_clone_left());
}

// A service killed while its push clones leaves the push's work clone; the next open of the
// workspace removes it, before any push runs.
TEST_F(PublishRoutes, TheWorkCloneOfAKilledPushGoesAtTheNextOpen) {
    HttpRemote http(remote.folder());
    Gate gate;
    hold_request(http, gate, 1, upload_pack_post);
    {
        // A service of its own, since the one of the suite has to survive the kill and do the
        // cleaning afterwards. It gets the same home and git settings.
        test_support::ServerProcess killed({"NO_COLOR=1", "HOME=" + home->str(),
                                            "XDG_CONFIG_HOME=" + (home->path() / ".config").string(),
                                            "GIT_CONFIG_NOSYSTEM=1", "GIT_TERMINAL_PROMPT=0"});
        const test_support::Api own(killed.port());
        ASSERT_EQ(own.post("/workspace/open", Value::object({{"workDir", ws.str()}})).status, 200u);
        auto pushed = std::async(std::launch::async, [&] {
            return own.post("/publish/push", Value::object({{"workDir", ws.str()},
                                                            {"remoteUrl", http.url(BareRemote::served_path)},
                                                            {"exportBeforePush", false}}));
        });
        ASSERT_TRUE(test_support::wait_for([&] { return gate.arrived(); }));
        // SIGKILL cannot be caught, so the process has no chance to remove its clone. The call
        // that was waiting on it then returns, and its reply is of no interest.
        killed.child().signal(SIGKILL);
        pushed.get();
        gate.open();
    }
    // Without a clone left behind, the checks after the next open would pass and prove nothing.
    ASSERT_FALSE(no_work_clone_left());

    // The set-up opened this workspace in the suite's service before the clone existed, so it is
    // closed first to make the following open a new one.
    ASSERT_EQ(post("/workspace/close", ws.path()).status, 200u);
    ASSERT_EQ(post("/workspace/open", ws.path()).status, 200u);
    EXPECT_TRUE(no_work_clone_left());
    EXPECT_FALSE(remote.has_branch("dist"));
}

TEST_F(PublishRoutes, ASecondPushOfTheSameWorkspaceIsBusy) {
    HttpRemote http(remote.folder());
    Gate gate;
    hold_request(http, gate, 1, upload_pack_post);
    auto first = std::async(std::launch::async, [&] { return push(http.url(BareRemote::served_path)); });
    ASSERT_TRUE(test_support::wait_for([&] { return gate.arrived(); }));

    // The same folder, also when spelt another way.
    for (const fsys::path& spelling : {ws.path(), ws.path() / "."}) {
        // This push goes to the remote on disk, which the gate does not hold, so only the push
        // already running stands in its way.
        Reply busy = push(remote.url(), Value::object({}), spelling);
        EXPECT_EQ(busy.status, 400u);
        EXPECT_EQ(busy.code(), "busy");
        EXPECT_EQ(busy.message(), "publish push already in progress");
    }
    gate.open();
    Reply done = first.get();

    EXPECT_EQ(done.status, 200u) << done.body;
    // The pushes refused as busy leave no rows; the one here belongs to the first push.
    EXPECT_EQ(history().as_array().size(), 1u);
}

TEST_F(PublishRoutes, ExportBeforePushFalseSkipsTheConfiguredExport) {
    configure(R"({"export_before_push":true})");

    Reply r = push(remote.url());

    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(ws.read("__vantle/dist/index.html"), "<h1>home</h1>");
    EXPECT_EQ(publish_log().find("── export before push: start ──"), std::string::npos);
}

// Without the key the configuration decides; the export of this theme-less site fails, and its
// failure is the answer.
TEST_F(PublishRoutes, AnExportTheConfigurationAsksForRunsFirstAndItsFailureIsTheAnswer) {
    configure(R"({"export_before_push":true})");
    // Built by hand because push() always sends exportBeforePush, and here the key has to be
    // absent.
    Value body = Value::object({{"workDir", ws.str()}, {"remoteUrl", remote.url()}});

    Reply r = api().post("/publish/push", body);

    EXPECT_EQ(r.status, 400u);
    EXPECT_NE(r.code(), "");
    // The log holds the lines of every push this service made; this push's own begin at its export.
    const std::string log = publish_log();
    // Searching from the end finds the export of this push; the pushing line must then not occur
    // anywhere after it.
    const std::size_t export_began = log.rfind("── export before push: start ──");
    ASSERT_NE(export_began, std::string::npos) << log;
    EXPECT_EQ(log.find("── pushing to remote ──", export_began), std::string::npos) << log;
    EXPECT_FALSE(remote.has_branch("dist"));
}

TEST_F(PublishRoutes, TwentyFivePushesKeepTheTwentyNewestRows) {
    for (int n = 0; n < 25; ++n) {
        // A changed file makes every push a real commit; without it the later ones would be
        // recorded as having no changes, with a dash for the SHA.
        ws.write("__vantle/dist/count.txt", std::to_string(n));
        ASSERT_EQ(push(remote.url(), Value::object({{"message", "push " + std::to_string(n)}})).status, 200u);
    }

    Value rows = history();
    ASSERT_EQ(rows.as_array().size(), 20u);
    EXPECT_EQ(rows.as_array()[0]["shortSha"].as_string(), remote.rev("dist").substr(0, 7));
    // The pushes are numbered 0 to 24 and the rows kept are those of 24 down to 5. The last row,
    // index 19, is push 5, which lies 19 commits below the tip.
    EXPECT_EQ(rows.as_array()[19]["shortSha"].as_string(), remote.rev("dist~19").substr(0, 7));
}

TEST_F(PublishRoutes, ATokenInTheRemoteUrlStaysOutOfThePublishLog) {
    HttpRemote http(remote.folder());
    std::string url = http.url("/auth/site.git");
    // Puts the user and password right after the scheme, where a URL carries them. The log has to
    // show three asterisks in that place.
    url.insert(url.find("://") + 3, std::string(HttpRemote::USER) + ":" + std::string(HttpRemote::PASSWORD) + "@");
    Value auth =
        Value::object({{"username", std::string(HttpRemote::USER)}, {"password", std::string(HttpRemote::PASSWORD)}});

    Reply r = push(url, Value::object({{"auth", auth}}));

    ASSERT_EQ(r.status, 200u) << r.body;
    const std::string log = publish_log();
    EXPECT_NE(log.find("Cloning http://***@127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(HttpRemote::PASSWORD)), std::string::npos) << log;
}

// The service with the loopback remote as the cloud git origin, whose large files travel by LFS.
class PublishToCloud : public PublishRoutes {
protected:
    // Hides the set-up of the base and does not call it, because the service must start with one
    // more variable. That variable holds the remote's address, so the remote is created first.
    static void SetUpTestSuite() {
        home = new TempDir("quillo-home");
        served = new TempDir("quillo-served");
        cloud = new HttpRemote(served->path());
        start({"HOME=" + home->str(), "XDG_CONFIG_HOME=" + (home->path() / ".config").string(), "GIT_CONFIG_NOSYSTEM=1",
               "GIT_TERMINAL_PROMPT=0", "QUILLO_CLOUD_GIT_ORIGIN=" + cloud->url("")});
    }
    static void TearDownTestSuite() {
        // The base ends the service and deletes the home; the remote goes next, and last the
        // folder it serves from.
        PublishRoutes::TearDownTestSuite();
        delete cloud;
        delete served;
    }

    static inline TempDir* served = nullptr;
    static inline HttpRemote* cloud = nullptr;
};

TEST_F(PublishToCloud, ALargeFileIsPublishedAsAnLfsObject) {
    test_support::run_git(home->path(), served->path(), {"init", "--bare", "--initial-branch=main", "site.git"});
    // Three MiB, against pages of a few bytes in the same dist.
    const std::string video(3 * 1024 * 1024, 'v');
    ws.write("__vantle/dist/media/video.bin", video);
    Value auth =
        Value::object({{"username", std::string(HttpRemote::USER)}, {"password", std::string(HttpRemote::PASSWORD)}});

    Reply r = push(cloud->url("/auth/site.git"), Value::object({{"auth", auth}}));

    ASSERT_EQ(r.status, 200u) << r.body;
    const auto objects = cloud->objects();
    // One object in all: the two small pages travel as ordinary git files.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects.begin()->second, video);
    // The branch itself holds a short pointer text in place of the video, and the hash in it is
    // the key under which the remote keeps the object.
    const std::string pointer =
        test_support::run_git(home->path(), served->path() / "site.git", {"show", "dist:media/video.bin"});
    EXPECT_TRUE(pointer.starts_with("version https://git-lfs.github.com/spec/v1\noid sha256:" + objects.begin()->first))
        << pointer;
    EXPECT_NE(publish_log().find("Uploading LFS objects (if any)…"), std::string::npos);
}

TEST_F(PublishRoutes, HistoryOfAFolderWithoutOneIsEmpty) {
    TempDir plain("quillo-plain");  // no workspace at all: the history needs none

    Reply r = post("/publish/history", plain.path());

    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true,"data":[]})");
}

TEST_F(PublishRoutes, HistoryThatIsNoListOfRowsIsRefusedAndTheNextPushReplacesIt) {
    // Valid JSON, but an object where a list is expected.
    ws.write("__vantle/cache/publish-history.json", "{}");

    // Read before the push and checked after it, since the push replaces the file that causes the
    // error.
    Reply r = post("/publish/history", ws.path());
    ASSERT_EQ(push(remote.url()).status, 200u);

    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "publish_push");
    EXPECT_TRUE(r.message().starts_with("parse history: ")) << r.message();
    EXPECT_EQ(history().as_array().size(), 1u);
}

TEST_F(PublishRoutes, CancelWithNothingRunningAnswersOkAndTheNextPushGoesOn) {
    // A cancel that meets no running push must not linger and stop the next one.
    Reply r = post("/publish/push/cancel", ws.path());
    Reply pushed = push(remote.url());

    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(pushed.status, 200u) << pushed.body;
}

}  // namespace

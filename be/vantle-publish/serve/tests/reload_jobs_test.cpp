// The reload jobs, their filter and the waiter that stops them, on real sites with notices sent
// by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "serve/hot_load_templates.hpp"
#include "site_fixture.hpp"
#include "starter/notify_job.hpp"
#include "starter/starters.hpp"
#include "vantle_publish/serve/job_waiter.hpp"

namespace {

using namespace host_test;
using namespace std::chrono_literals;
using base::async::BroadcastSender;
using vantle_publish::serve::JobHandle;
using vantle_publish::serve::JobSpec;
using vantle_publish::serve::JobWaiter;
using vantle_publish::serve::NoticeFilter;
using vantle_publish::serve::NotifyJob;
using vantle_publish::serve::SubscriptionSource;
using vantle_publish::serve::watch_entry;
using Kind = FileNotify::Kind;

TEST(NoticeFilter, WatchedPathsByWholeComponentsAndExclusionsBelowTheFolder) {
    test_support::TempDir dir("quillo-filter");
    const fs::path theme = dir / "theme";
    dir.write("theme/assets-manifest.json", "{}");
    const fs::path content = "/home/u/my__notes";
    const NoticeFilter templates({watch_entry(theme / "templates"), watch_entry(theme / "assets-manifest.json"),
                                  watch_entry(theme / "img-manifest.json")},
                                 {});
    const NoticeFilter posts({watch_entry(content)}, {"__"});
    struct Case {
        const NoticeFilter& filter;
        FileNotify notice;
        bool accepted;
    } cases[] = {
        {templates, FileNotify::of(Kind::Update, theme / "templates/page.html"), true},
        {templates, FileNotify::of(Kind::Delete, theme / "templates"), true},
        {templates, FileNotify::of(Kind::Update, theme / "templates2/page.html"), false},
        {templates, FileNotify::of(Kind::Update, theme / "assets-manifest.json"), true},
        {templates, FileNotify::of(Kind::Update, theme / "assets-manifest.json/"), true},
        {templates, FileNotify::of(Kind::Create, theme / "assets-manifest.json.bak"), false},
        // Missing at the start: a prefix entry, so what is below it counts too.
        {templates, FileNotify::of(Kind::Create, theme / "img-manifest.json"), true},
        {templates, FileNotify::of(Kind::Update, theme / "vantle-theme.yaml"), false},
        {posts, FileNotify::of(Kind::Update, content / "a.md"), true},
        {posts, FileNotify::of(Kind::Update, content / "a__b.md"), true},
        {posts, FileNotify::of(Kind::Update, content / "notes/__draft.md"), false},
        {posts, FileNotify::of(Kind::Update, content / "__vantle/vantle.yaml"), false},
        {posts, FileNotify::rename(content / "a.md", content / "b.md"), true},
        {posts, FileNotify::rename("/home/u/elsewhere/a.md", content / "a.md"), false},
        {posts, FileNotify::rename(content / "a.md", content / "__trash/a.md"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter.accepts(c.notice), c.accepted) << c.notice.debug_text();
}

// An action that does not end until `release` fires; `entered` fires when it starts.
base::async::Task<base::Result<void>> stuck(base::async::OneShot entered, base::async::OneShot release) {
    entered.fire();
    co_await base::async::wait(release);
    co_return base::Result<void>{};
}

// Fires `stopped` when its frame goes, as it does when the job is aborted.
struct FiresWhenStopped {
    base::async::OneShot stopped;
    ~FiresWhenStopped() { stopped.fire(); }
};

// As `stuck`, but fires `stopped` once aborted.
base::async::Task<base::Result<void>> stuck_until_aborted(base::async::OneShot entered, base::async::OneShot stopped) {
    const FiresWhenStopped guard{stopped};
    entered.fire();
    const base::async::OneShot never;
    co_await base::async::wait(never);
    co_return base::Result<void>{};
}

// Ends on its own, failing, once `released` fires.
base::async::Task<base::Result<void>> fails_once(base::async::OneShot released) {
    co_await base::async::wait(released);
    co_return base::err::fail("released");
}

base::async::Task<base::Result<void>> quits(base::async::CancelToken token) {
    co_await base::async::wait(token);
    co_return base::Result<void>{};
}

base::async::Task<base::Result<void>> fails() { co_return base::err::fail("boom"); }

struct Waiter : HostSite {
    void wait(JobWaiter& waiter) { run(waiter.job_wait()); }
    std::vector<std::string> waiter_lines() const {
        std::vector<std::string> lines;
        for (const char* start :
             {"vantle_publish::serve|WARN|failed to close job", "vantle_publish::serve|DEBUG|aborted job"})
            for (auto& line : log().starting_with(start)) lines.push_back(line);
        return lines;
    }
};

TEST_F(Waiter, EndsQuietlyForJobsThatQuitAbortsLateOnesAfterTwoSeconds) {
    auto runtime = prepared(PrepareMode::IndexOnly);
    base::async::CancelToken token;
    base::async::OneShot entered;
    base::async::OneShot never;
    BroadcastSender<SharedNotify> notices(100);
    JobWaiter waiter;
    waiter.push(JobHandle{"quits", io.spawn(quits(token))});
    // A reload job busy in its action when the workspace closes.
    vantle_publish::serve::JobAction action = [entered, never](SharedNotify) { return stuck(entered, never); };
    waiter.push(vantle_publish::serve::run_notify_serve_job(
        io, JobSpec{NotifyJob::PostParse, {dir.path()}, {}, false, std::move(action)},
        SubscriptionSource{token, notices}, runtime));
    // Two late jobs, the second freed by the first one's abort: waited for side by side, both are
    // found late at the one deadline and aborted together; waited for one after another, the
    // second would still be within a wait of its own when freed and would end failing.
    base::async::OneShot held;
    base::async::OneShot first_aborted;
    waiter.push(JobHandle{"held", io.spawn(stuck_until_aborted(held, first_aborted))});
    waiter.push(JobHandle{"freed", io.spawn(fails_once(first_aborted))});
    waiter.push(JobHandle{"fails", io.spawn(fails())});
    auto aborted = io.spawn(quits(base::async::CancelToken()));
    aborted.abort();
    waiter.push(JobHandle{"aborted", std::move(aborted)});
    notices.send(notice(FileNotify::Kind::Update, dir / "a.md"));
    entered.wait();
    held.wait();
    token.cancel();

    const auto start = std::chrono::steady_clock::now();
    wait(waiter);
    EXPECT_GE(std::chrono::steady_clock::now() - start, JobWaiter::kCloseWait);
    EXPECT_TRUE(first_aborted.fired());
    EXPECT_EQ(waiter_lines(), (std::vector<std::string>{
                                  "vantle_publish::serve|WARN|failed to close job: fails, reason: boom",
                                  "vantle_publish::serve|DEBUG|aborted job after close wait: PostParse",
                                  "vantle_publish::serve|DEBUG|aborted job after close wait: held",
                                  "vantle_publish::serve|DEBUG|aborted job after close wait: freed",
                              }));
    EXPECT_TRUE(waiter.jobs().empty());
    log().clear();
    wait(waiter);
    wait(waiter);
    EXPECT_TRUE(waiter_lines().empty());
}

struct Jobs : HostSite {
    std::vector<std::string> lines(const std::string& prefix) const { return log().starting_with(prefix); }
    // Runs the job until the channel closes (every notice sent is handled first).
    void finish(JobHandle& job) {
        auto ended = job.task.join_for(60s);
        ASSERT_TRUE(ended) << job.name << " did not end";
        EXPECT_TRUE(*ended);
    }
};

// A receiver that fell behind lost notices it cannot know: the content job rescans once and
// the index then holds every note, the unchanged one without a new parse.
TEST_F(Jobs, LaggedContentJobRescansOnce) {
    dir.write("a.md", note("a"));
    auto runtime = prepared(PrepareMode::IndexOnly);
    ASSERT_TRUE(runtime);
    std::optional<BroadcastSender<SharedNotify>> notices(std::in_place, 2);
    std::optional<JobHandle> job;
    {
        IoGate gate(io);
        auto started = vantle_publish::serve::start_content_watcher(
            io, args, runtime, SubscriptionSource{base::async::CancelToken(), *notices});
        ASSERT_TRUE(started) << started.error().display_chain();
        job = std::move(*started);
        for (const char* id : {"b", "c", "d", "e", "f"})
            notices->send(notice(Kind::Create, dir.write(std::string(id) + ".md", note(id))));
        notices.reset();
        log().clear();
    }
    finish(*job);
    EXPECT_EQ(lines("vantle_publish::serve|WARN|file notify channel lagged"),
              std::vector<std::string>{"vantle_publish::serve|WARN|file notify channel lagged, missed 3 messages"});
    EXPECT_EQ(runtime->index()->load_snapshot()->posts_by_path.size(), 6u);
    EXPECT_EQ(lines("vantle_publish::serve|DEBUG|PostParse job done").size(), 3u);
    EXPECT_FALSE(lines("vantle_publish::serve|DEBUG|file notify channel closed, exiting watch loop").empty());
}

// A fix job that fell behind cannot know which notes were saved meanwhile: it says so once and
// fixes none of them (fixing them all would stamp notes nobody touched), then fixes those it is told of.
TEST_F(Jobs, LaggedFixJobLogsOnceAndFixesOnlyTheNotesItIsTold) {
    auto runtime = prepared(PrepareMode::IndexOnly);
    ASSERT_TRUE(runtime);
    const std::vector<std::string> ids{"b", "c", "d", "e", "f"};
    std::optional<BroadcastSender<SharedNotify>> notices(std::in_place, 2);
    std::optional<JobHandle> job;
    {
        IoGate gate(io);
        auto started = vantle_publish::serve::start_content_fix_watcher(
            io, args, runtime, SubscriptionSource{base::async::CancelToken(), *notices});
        ASSERT_TRUE(started) << started.error().display_chain();
        job = std::move(*started);
        for (const auto& id : ids) notices->send(notice(Kind::Update, dir.write(id + ".md", note(id))));
        notices.reset();
        log().clear();
    }
    finish(*job);
    EXPECT_EQ(lines("vantle_publish::serve|WARN|file notify channel lagged"),
              std::vector<std::string>{"vantle_publish::serve|WARN|file notify channel lagged, missed 3 messages"});
    EXPECT_EQ(
        lines("vantle_publish::serve|WARN|front-matter fix missed"),
        std::vector<std::string>{"vantle_publish::serve|WARN|front-matter fix missed the notes changed meanwhile; "
                                 "they are fixed when saved again"});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string text = dir.read(ids[i] + ".md");
        const bool told = i >= 3;
        EXPECT_EQ(text != note(ids[i]), told) << text;
        EXPECT_EQ(text.find("\nupdated_at: ") != std::string::npos, told) << text;
    }
}

// A theme checkout reaches the template job as many notices at once: one reload for all.
TEST_F(Jobs, TemplateJobReloadsOnceForTheNoticesQueuedTogether) {
    write_theme();
    auto runtime = prepared(PrepareMode::Full);
    ASSERT_TRUE(runtime);
    std::optional<BroadcastSender<SharedNotify>> notices(std::in_place, 100);
    std::optional<JobHandle> job;
    {
        IoGate gate(io);
        auto started = vantle_publish::serve::start_template_watcher(
            io, args, runtime, SubscriptionSource{base::async::CancelToken(), *notices});
        ASSERT_TRUE(started) << started.error().display_chain();
        job = std::move(*started);
        notices->send(notice(Kind::Update, theme() / "README.md"));
        for (int i = 0; i < 30; ++i)
            notices->send(
                notice(Kind::Create, dir.write("__vantle/theme/t/templates/p" + std::to_string(i) + ".html", "x")));
        notices->send(notice(Kind::Update, theme() / "img-manifest.json"));
        notices.reset();
        log().clear();
    }
    finish(*job);
    EXPECT_EQ(lines("vantle_publish::serve|INFO|templates / assets-manifest reloaded").size(), 1u);
    EXPECT_EQ(lines("vantle_publish::serve|DEBUG|TemplateParse job done").size(), 1u);
}

// A saved note moves the index generation and leaves the render sources as they were; a note the
// content job leaves out, any other file of the content folder, a note deleted or renamed into
// place, a folder named like a note and a template move the render sources.
TEST_F(Jobs, ASavedNoteMovesTheIndexAndLeavesTheRenderSources) {
    write_theme();
    dir.write("a.md", note("a"));
    auto runtime = prepared(PrepareMode::Full);
    ASSERT_TRUE(runtime);
    BroadcastSender<SharedNotify> notices(100);
    base::async::CancelToken token;
    JobWaiter waiter;
    for (auto start : {vantle_publish::serve::start_content_watcher, vantle_publish::serve::start_content_fix_watcher,
                       vantle_publish::serve::start_template_watcher}) {
        auto job = start(io, args, runtime, SubscriptionSource{token, notices});
        ASSERT_TRUE(job) << job.error().display_chain();
        waiter.push(std::move(*job));
    }
    const auto& engine = runtime->engine();
    auto renamed_into_place = [&](const std::string& name, const std::string& text) {
        const fs::path temp = dir.write("." + name + ".saving", text);
        fs::rename(temp, dir / name);
        return std::make_shared<const FileNotify>(FileNotify::rename(temp, dir / name));
    };
    auto deleted = [&](const std::string& name) {
        fs::remove(dir / name);
        return notice(Kind::Delete, dir / name);
    };
    auto folder = [&](const std::string& name) {
        dir.write(name + "/inner.md", note("inner"));
        return notice(Kind::Create, dir / name);
    };
    struct Case {
        std::string what;
        std::function<SharedNotify()> change;
        bool content_job;  // else only the fix and template jobs take it
        bool template_job;
        bool sources_move;
    } cases[] = {
        {"a saved note", [&] { return notice(Kind::Update, dir.write("a.md", "---\nid: a\ntitle: A\n---\nnew\n")); },
         true, false, false},
        {"a new note", [&] { return notice(Kind::Create, dir.write("b.md", note("b"))); }, true, false, false},
        {"a modified note", [&] { return notice(Kind::Modify, dir.write("b.md", note("b") + "more\n")); }, true, false,
         false},
        {"a note the content job leaves out", [&] { return notice(Kind::Create, dir.write("__draft.md", note("d"))); },
         false, false, true},
        {"media beside the notes", [&] { return notice(Kind::Create, dir.write("a.png", "png")); }, true, false, true},
        {"a deleted note", [&] { return deleted("b.md"); }, true, false, true},
        {"a note renamed into place", [&] { return renamed_into_place("a.md", note("a")); }, true, false, true},
        {"a folder named like a note", [&] { return folder("c.md"); }, true, false, true},
        {"a template", [&] { return notice(Kind::Update, dir.write("__vantle/theme/t/templates/page.html", "p2")); },
         false, true, true},
    };
    std::size_t content_done = 0, fix_done = 0, template_done = 0;
    for (const auto& c : cases) {
        const std::uint64_t index_before = engine->index()->generation();
        const std::uint64_t sources_before = engine->sources_generation();
        notices.send(c.change());
        content_done += c.content_job ? 1 : 0;
        fix_done += 1;
        template_done += c.template_job ? 1 : 0;
        ASSERT_TRUE(log().wait_for_count("vantle_publish::serve|DEBUG|PostParse job done", content_done, 60s))
            << c.what;
        ASSERT_TRUE(log().wait_for_count("vantle_publish::serve|DEBUG|PostFixParse job done", fix_done, 60s)) << c.what;
        ASSERT_TRUE(log().wait_for_count("vantle_publish::serve|DEBUG|TemplateParse job done", template_done, 60s))
            << c.what;
        EXPECT_EQ(engine->sources_generation() != sources_before, c.sources_move) << c.what;
        if (!c.sources_move) {
            EXPECT_NE(engine->index()->generation(), index_before) << c.what;
        }
    }
    token.cancel();
    run(waiter.job_wait());
}

// The action's failure is recorded for the error page and cleared by the next success; the job
// goes on meanwhile.
TEST_F(Jobs, FailedReloadIsReportedUntilTheNextSuccess) {
    write_theme();
    auto runtime = prepared(PrepareMode::Full);
    ASSERT_TRUE(runtime);
    BroadcastSender<SharedNotify> notices(100);
    base::async::CancelToken token;
    auto job =
        vantle_publish::serve::start_vantle_config_watcher(io, args, runtime, SubscriptionSource{token, notices});
    ASSERT_TRUE(job) << job.error().display_chain();
    const fs::path project = dir / "__vantle/vantle.yaml";

    dir.write("__vantle/vantle.yaml", "config: [\n");
    notices.send(notice(Kind::Update, project));
    ASSERT_TRUE(log().wait_for("vantle_publish::serve|WARN|ConfigParse job failed: load site config failed", 60s));
    const auto page = runtime->engine()->parse_error_html();
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("Config Error:"), std::string::npos) << *page;

    dir.write("__vantle/vantle.yaml", "config: {}\n");
    notices.send(notice(Kind::Update, project));
    ASSERT_TRUE(log().wait_for("vantle_publish::serve|DEBUG|ConfigParse job done", 60s));
    EXPECT_FALSE(runtime->engine()->parse_error_html());

    token.cancel();
    JobWaiter waiter;
    waiter.push(std::move(*job));
    run(waiter.job_wait());
    EXPECT_FALSE(log().starting_with("vantle_publish::serve|INFO|job ConfigParse quit").empty());
}

}  // namespace

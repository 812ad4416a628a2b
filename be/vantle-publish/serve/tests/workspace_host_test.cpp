// The workspace host on real workspaces with the real watcher: its change events, its jobs, theme
// watching and preview readiness.

#include <gtest/gtest.h>

#include <chrono>

#include "base/async/await.hpp"
#include "site_fixture.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish/testing/watch_probe.hpp"
#include "vantle_publish/workspace_host/workspace_host.hpp"
#include "workspace_host/bridges.hpp"

namespace vantle_publish::workspace_host {
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of the
// event type. Failed comparisons then print the event as JSON instead of raw bytes.
void PrintTo(const WorkspaceEvent& e, std::ostream* out) { *out << e.to_json(); }
}  // namespace vantle_publish::workspace_host

namespace {

using namespace host_test;
using namespace std::chrono_literals;
using base::async::BroadcastReceiver;
using base::async::BroadcastSender;
using vantle_publish::workspace_host::file_notify_to_events;
using vantle_publish::workspace_host::WorkspaceEvent;
using vantle_publish::workspace_host::WorkspaceHost;
using Kind = FileNotify::Kind;

constexpr auto kHostPatience = 60s;  // guards against a hang, never waited out by a passing test

// Update and Modify both become "modify", and Delete becomes "remove". A rename is reported under
// its new path only, and gives nothing if that path lies outside the workspace.
TEST(WorkspaceEvents, OneEventPerNoticeOutsideIgnoredFolders) {
    // The case with /home/u/notes2 starts with the same characters as this root but is a different
    // folder, so containment has to be decided by path component, not by string prefix.
    const fs::path w = "/home/u/notes";
    struct Case {
        FileNotify notice;
        // Empty for paths that are to be ignored. The name dist is matched with its case, so
        // Dist/a.md is reported, while __VANTLE/CACHE is ignored despite its capitals.
        // node_modules is also ignored below a subfolder, and a path containing ".." gives
        // nothing. Paths in events are relative to the root, with backslashes turned into slashes.
        std::vector<WorkspaceEvent> events;
    } cases[] = {
        {FileNotify::of(Kind::Update, w / "notes/a.md"), {{"modify", "notes/a.md", 12}}},
        {FileNotify::of(Kind::Modify, w / "a.md"), {{"modify", "a.md", 12}}},
        {FileNotify::of(Kind::Create, w / "a.md"), {{"create", "a.md", 12}}},
        {FileNotify::of(Kind::Delete, w / "a.md"), {{"remove", "a.md", 12}}},
        {FileNotify::rename(w / "a.md", w / "b.md"), {{"rename", "b.md", 12}}},
        {FileNotify::rename(w / "a.md", "/elsewhere/b.md"), {}},
        {FileNotify::of(Kind::Update, "/home/u/notes2/a.md"), {}},
        {FileNotify::of(Kind::Update, w / ".git/index"), {}},
        {FileNotify::of(Kind::Update, w / "dist/index.html"), {}},
        {FileNotify::of(Kind::Update, w / "app/node_modules/x.js"), {}},
        {FileNotify::of(Kind::Update, w / "__VANTLE/CACHE/index-snapshot.json"), {}},
        {FileNotify::of(Kind::Update, w / "notes/../a.md"), {}},
        {FileNotify::of(Kind::Update, w / "Dist/a.md"), {{"modify", "Dist/a.md", 12}}},
        {FileNotify::of(Kind::Update, w / "__vantle/vantle.yaml"), {{"modify", "__vantle/vantle.yaml", 12}}},
        {FileNotify::of(Kind::Update, w / "__vantle/theme/t/templates/page.html"),
         {{"modify", "__vantle/theme/t/templates/page.html", 12}}},
        {FileNotify::of(Kind::Update, w / "win\\dir\\a.md"), {{"modify", "win/dir/a.md", 12}}},
    };
    // The generation 12 is passed through unchanged into the events.
    for (const auto& c : cases) EXPECT_EQ(file_notify_to_events(w, c.notice, 12), c.events) << c.notice.debug_text();
    EXPECT_EQ((WorkspaceEvent{"modify", "notes/a.md", 12}.to_json()),
              R"({"kind":"modify","path":"notes/a.md","indexGeneration":12})");
}

struct Events : HostSite {
    // Collects `count` events in order of arrival. If a wait runs out or the channel ends, it
    // returns the shorter list, so the caller's comparison fails and shows what did arrive.
    std::vector<WorkspaceEvent> take(BroadcastReceiver<WorkspaceEvent>& rx, std::size_t count) {
        std::vector<WorkspaceEvent> out;
        while (out.size() < count) {
            auto got = rx.recv_for(kHostPatience);
            if (!got.has_value()) break;
            out.push_back(got.value());
        }
        return out;
    }
};

// Notices lost before the bridge read them give one "reset" at the generation of the moment.
TEST_F(Events, BridgeSendsOneResetAfterALag) {
    auto runtime = prepared(PrepareMode::IndexOnly);
    // Room for 4 notices against 6 sent: n0 and n1 are pushed out, which gives the "lagged 2
    // messages" below, and n2 to n5 remain. The receiver must subscribe before the sends, and the
    // bridge must start after them, or the lag would not be certain.
    BroadcastSender<SharedNotify> notices(4);
    auto bridge_rx = notices.subscribe();
    for (int i = 0; i < 6; ++i) notices.send(host_test::notice(Kind::Update, dir / ("n" + std::to_string(i) + ".md")));
    BroadcastSender<WorkspaceEvent> events(256);
    auto rx = events.subscribe();
    auto bridge =
        vantle_publish::workspace_host::spawn_event_bridge(io, std::move(bridge_rx), dir.path(), runtime, events);
    // No watcher or reload job runs in this test, so the index stays still and one generation fits
    // all five events.
    const auto generation = runtime->index()->generation_value();
    EXPECT_EQ(take(rx, 5), (std::vector<WorkspaceEvent>{{"reset", "", generation},
                                                        {"modify", "n2.md", generation},
                                                        {"modify", "n3.md", generation},
                                                        {"modify", "n4.md", generation},
                                                        {"modify", "n5.md", generation}}));
    EXPECT_EQ(log().starting_with("vantle_publish::workspace_host|WARN|"),
              std::vector<std::string>{"vantle_publish::workspace_host|WARN|workspace event bridge lagged 2 messages"});
    bridge.abort();
}

// Generations that follow each other before the bridge reads them give one event, the latest.
TEST_F(Events, IndexGenerationsAreCoalesced) {
    auto runtime = prepared(PrepareMode::IndexOnly);
    BroadcastSender<WorkspaceEvent> events(256);
    auto rx = events.subscribe();
    // An optional, because the handle is filled inside the gated block but is still needed after
    // it to stop the bridge.
    std::optional<base::async::TaskHandle<void>> bridge;
    {
        // Held over the spawn and all ten changes, so that the bridge cannot read a generation in
        // between. Without it the number of events would depend on timing.
        IoGate gate(io);
        bridge.emplace(vantle_publish::workspace_host::spawn_index_generation_bridge(io, runtime, events));
        for (int i = 0; i < 10; ++i)
            runtime->index()->set_default_templates("t" + std::to_string(i) + ".html", std::nullopt);
    }
    const auto last = runtime->index()->generation_value();
    EXPECT_EQ(take(rx, 1), (std::vector<WorkspaceEvent>{{"index", "", last}}));
    // One more change raises the generation by exactly one. A leftover event from the ten earlier
    // changes would turn up here first and fail the comparison.
    runtime->index()->set_default_templates("again.html", std::nullopt);
    EXPECT_EQ(take(rx, 1), (std::vector<WorkspaceEvent>{{"index", "", last + 1}}));
    bridge->abort();
}

// Opens a host on the site and listens to its events. The subscription is made in the constructor,
// before a host can exist, so no early event is missed.
struct Host : HostSite {
    Host() { rx.emplace(events.subscribe()); }
    // Closes a host that a test still holds. The async runtime is a member of the base class and
    // so is still alive here; tests that reset `host` themselves skip this step.
    ~Host() override {
        if (host) run(host->close());
    }
    // Uses `args` as they are at the call, so options are set before it. On failure the test is
    // marked as failed and null is returned, hence the ASSERT_TRUE(host) in the callers.
    std::shared_ptr<WorkspaceHost> open(PrepareMode mode = PrepareMode::IndexOnly) {
        auto opened = run(WorkspaceHost::open_with_events(io, args, events, mode));
        EXPECT_TRUE(opened) << opened.error().display_chain();
        if (!opened) return nullptr;
        host = *opened;
        // Waits until the watcher reports that it is watching. A file written before that moment
        // might go unnoticed, and the test would then wait for an event that does not come.
        EXPECT_TRUE(log().wait_for("vantle_publish::watcher|DEBUG|file watcher serve watching", kHostPatience));
        return host;
    }
    // The next event whose kind is `kind`, or nothing.
    std::optional<WorkspaceEvent> next(const std::string& kind) {
        // Events of other kinds are taken off the channel and dropped, so a test cannot ask for
        // them afterwards. Each wait gets the full patience anew.
        for (;;) {
            auto got = rx->recv_for(kHostPatience);
            if (!got.has_value()) return std::nullopt;
            if (got.value().kind == kind) return got.value();
        }
    }
    std::vector<std::string> jobs() { return run(host->job_names()); }
    std::vector<std::string> serve_info() const {
        std::vector<std::string> out;
        // 27 is the length of the prefix "vantle_publish::serve|INFO|", so only the message is
        // kept.
        for (auto& line : log().starting_with("vantle_publish::serve|INFO|")) out.push_back(line.substr(27));
        return out;
    }
    base::Result<void> ensure_preview_ready() { return run(host->ensure_preview_ready()); }

    BroadcastSender<WorkspaceEvent> events{256};
    std::optional<BroadcastReceiver<WorkspaceEvent>> rx;
    std::shared_ptr<WorkspaceHost> host;
};

TEST_F(Host, EditsGiveFileEventsAndIndexEvents) {
    dir.write("notes/a.md", note("a"));
    open();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->post_count(), 1u);
    // IndexOnly reads the notes but leaves the preview for later, so one post is counted while the
    // preview is not ready.
    EXPECT_FALSE(host->is_preview_ready());
    // The names are compared in order. These three are the basic set; automatic fixes and theme
    // watching append their own jobs after them.
    EXPECT_EQ(jobs(), (std::vector<std::string>{"multi_dir_watcher", "ConfigParse", "PostParse"}));
    EXPECT_EQ(log().starting_with("vantle_publish::workspace_host|INFO|WorkspaceHost open"),
              std::vector<std::string>{"vantle_publish::workspace_host|INFO|WorkspaceHost open work_dir=" + dir.str() +
                                       " mode=IndexOnly watch_theme=false"});

    // Taken before the edit as a lower bound. The file event may be sent before or after the note
    // is indexed again, so its generation can equal this one; the index event has to be greater.
    const auto before = host->index_generation();
    watch_test::write_file(dir / "notes/a.md", note("a") + "more\n");
    // The two bridges interleave: the file event and the index event come in either order.
    std::optional<WorkspaceEvent> modified;
    std::optional<WorkspaceEvent> indexed;
    while (!modified || !indexed) {
        auto got = rx->recv_for(kHostPatience);
        ASSERT_TRUE(got.has_value()) << "events missing";
        (got.value().kind == "index" ? indexed : modified) = got.value();
    }
    // The expected event borrows the actual generation, so this line checks only kind and path.
    EXPECT_EQ(*modified, (WorkspaceEvent{"modify", "notes/a.md", modified->index_generation}));
    EXPECT_GE(modified->index_generation, before);
    EXPECT_GT(indexed->index_generation, before);
    EXPECT_EQ(indexed->path, "");

    // A rename gives an event with the new path, and the index follows through its own job, which
    // is why the lookup below is polled. Index paths start with a slash, event paths do not.
    fs::rename(dir / "notes/a.md", dir / "notes/b.md");
    auto renamed = next("rename");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path, "notes/b.md");
    ASSERT_TRUE(
        test_support::wait_for([&] { return host->runtime()->index()->find_by_path("/notes/b.md") != nullptr; }));

    run(host->close());
    host.reset();
    // Zero patience: the line has to be there by the time close() has returned.
    EXPECT_TRUE(log().wait_for("vantle_publish::workspace_host|INFO|WorkspaceHost closed work_dir=" + dir.str(), 0s));
    // No job had to be aborted, so all of them ended by themselves when the host closed.
    EXPECT_TRUE(log().starting_with("vantle_publish::serve|DEBUG|aborted job").empty());
}

// A broken project file shows the error page until it is saved fixed.
TEST_F(Host, BrokenProjectFileIsReportedThenCleared) {
    open();
    ASSERT_TRUE(host);
    // The bracket is left open, so the file is not valid YAML and the ConfigParse job fails on it.
    dir.write("__vantle/vantle.yaml", "config: [\n");
    ASSERT_TRUE(
        log().wait_for("vantle_publish::serve|WARN|ConfigParse job failed: load site config failed", kHostPatience));
    auto page = host->runtime()->engine()->parse_error_html();
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("Config Error:"), std::string::npos);
    dir.write("__vantle/vantle.yaml", "config: {}\n");
    // Polled, because the page is cleared by the job that handles the save, some time after the
    // write.
    ASSERT_TRUE(test_support::wait_for([&] { return !host->runtime()->engine()->parse_error_html(); }));
}

// With automatic fixes on, a saved note has its front matter fixed once: the job sees its own
// write come back and leaves the note as written. A note it cannot read (not UTF-8) fails the job
// with a line that also tells the notices before it were handled.
TEST_F(Host, SavedNoteIsFixedOnceNotAgainForTheFixesOwnWrite) {
    // Set before open(), since it decides whether the PostFixParse job is started.
    args.auto_fix = true;
    dir.write("a.md", note("a"));
    open();
    ASSERT_TRUE(host);
    EXPECT_EQ(jobs(), (std::vector<std::string>{"multi_dir_watcher", "ConfigParse", "PostParse", "PostFixParse"}));
    const fs::path saved = dir / "a.md";
    // Builds the log line that the fix job writes for one unreadable note. Each such note serves
    // as a marker, so each needs its own name to be told apart.
    const auto failed = [&](const std::string& name) {
        return "vantle_publish::serve|WARN|PostFixParse job failed: read file failed: " + (dir / name).string() +
               ": stream did not contain valid UTF-8";
    };
    const auto inode = [&] { return watch_test::inode_of(saved); };

    watch_test::write_file(saved, note("a") + "more\n");
    dir.write("unreadable1.md", "\xff");
    ASSERT_TRUE(log().wait_for(failed("unreadable1.md"), kHostPatience));
    const std::string fixed = dir.read("a.md");
    // The fix puts created_at and updated_at between id and title, and keeps the body with the
    // line that was added.
    EXPECT_TRUE(fixed.starts_with("---\nid: a\ncreated_at: ")) << fixed;
    EXPECT_NE(fixed.find("\nupdated_at: "), std::string::npos) << fixed;
    EXPECT_TRUE(fixed.ends_with("\ntitle: a\n---\nbody\nmore\n")) << fixed;
    const auto written = inode();

    // The report of the fix's own write comes before this one's.
    dir.write("unreadable2.md", "\xff");
    ASSERT_TRUE(log().wait_for(failed("unreadable2.md"), kHostPatience));
    // Equal text alone would not rule out a second fix that wrote the same bytes; the unchanged
    // inode does.
    EXPECT_EQ(dir.read("a.md"), fixed);
    EXPECT_EQ(inode(), written);  // every fix is written through a new file renamed over the note
    auto page = host->runtime()->engine()->parse_error_html();
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<li><strong>Post Fix Error:</strong> <pre>read file failed: "), std::string::npos) << *page;

    // Deleting the unreadable notes is enough to clear the error page; no valid note has to be
    // saved.
    fs::remove(dir / "unreadable1.md");
    fs::remove(dir / "unreadable2.md");
    ASSERT_TRUE(test_support::wait_for([&] { return !host->runtime()->engine()->parse_error_html(); }));
}

TEST_F(Host, DroppedWithoutCloseStopsItsJobs) {
    open();
    ASSERT_TRUE(host);
    // The fixture holds the only lasting reference, so this destroys the host without close(). The
    // quit lines below show that its jobs and the watcher still come to an end.
    host.reset();
    for (const char* job : {"ConfigParse", "PostParse"})
        EXPECT_TRUE(log().wait_for(std::string("vantle_publish::serve|INFO|job ") + job + " quit", kHostPatience))
            << job;
    EXPECT_TRUE(log().wait_for("vantle_publish::watcher|INFO|job file watcher quit", kHostPatience));
}

TEST_F(Host, FailedOpenLeavesNothingRunning) {
    // Without its project file the site cannot be opened, and the error names the full path that
    // was expected.
    fs::remove(dir / "__vantle/vantle.yaml");
    auto opened = run(WorkspaceHost::open_with_events(io, args, events, PrepareMode::IndexOnly));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().display_chain(),
              "not found vantle.yaml, expected path: " + dir.str() + "/__vantle/vantle.yaml");
    // The log was cleared when the fixture was built, so this covers the whole attempt: no line
    // from the workspace host at any level, not even that it opened.
    EXPECT_TRUE(log().starting_with("vantle_publish::workspace_host|").empty());
}

TEST_F(Host, ThemeJobsAttachOnce) {
    write_theme();
    open();
    ASSERT_TRUE(host);
    const auto attached = "vantle_publish::serve|INFO|theme Reload watchers attached (align vnkp serve)";
    {
        // Two at once: one attaches, the other waits for it and finds the jobs there.
        auto first = io.spawn(host->ensure_theme_watching());
        auto second = io.spawn(host->ensure_theme_watching());
        EXPECT_TRUE(first.join().value());
        EXPECT_TRUE(second.join().value());
    }
    // A third call, made when the jobs are already there, succeeds too and adds no second line to
    // the log.
    EXPECT_TRUE(run(host->ensure_theme_watching()));
    // Exactly one line, with jobs=2 for TemplateParse and ThemeParse.
    EXPECT_EQ(log().starting_with(attached), std::vector<std::string>{std::string(attached) + " jobs=2"});
    EXPECT_EQ(jobs(), (std::vector<std::string>{"multi_dir_watcher", "ConfigParse", "PostParse", "TemplateParse",
                                                "ThemeParse"}));
    // After close() the host object can still be asked for its jobs, and it has none left.
    run(host->close());
    EXPECT_TRUE(jobs().empty());
    host.reset();
}

TEST_F(Host, ThemeWatchingWithoutAThemeFileOrAfterClose) {
    write_theme(false);
    open();
    ASSERT_TRUE(host);
    // A theme without its file is no error here: the call succeeds and attaches nothing, so the
    // three basic jobs remain.
    EXPECT_TRUE(run(host->ensure_theme_watching()));
    EXPECT_EQ(jobs().size(), 3u);
    run(host->close());
    // The theme file is added after the close, so the failure below can only come from the closed
    // host and not from a missing file.
    dir.write("__vantle/theme/t/vantle-theme.yaml", kThemeYaml);
    auto closed = run(host->ensure_theme_watching());
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display_chain(), "file notify sender missing for theme Reload");
    host.reset();
}

TEST_F(Host, PreviewStartsLogTheirStepsAndAttachThemeJobsOnce) {
    write_theme();
    open();
    ASSERT_TRUE(host);
    // Drops the lines written while opening, so the comparison starts at the reload.
    log().clear();
    ASSERT_TRUE(run(host->cold_reload_preview()));
    EXPECT_TRUE(host->is_preview_ready());
    const std::string t = theme().string();
    // The steps that each cold reload logs, in order. With IndexOnly at the start, it is this
    // reload that prepares in Full mode.
    const std::vector<std::string> cold = {
        "work dir: " + dir.str(),
        "theme dir: " + t + ", dev mode: false",
        "use vantle config: " + dir.str() + "/__vantle/vantle.yaml",
        "use theme config: " + t + "/vantle-theme.yaml",
        "templates / assets-manifest reloaded",
        "prepare_publish_runtime done content_root=" + dir.str() + " lang=None mode=Full posts=0 url_map=0",
    };
    // The first reload logs four more lines, as it also starts the theme jobs. The theme config
    // appears twice because it is logged again while those jobs are started.
    std::vector<std::string> first = cold;
    for (std::string line : std::vector<std::string>{
             "TemplateParse job start...", "use theme config: " + t + "/vantle-theme.yaml", "ThemeParse job start...",
             "theme Reload watchers attached (align vnkp serve) jobs=2"})
        first.push_back(line);
    EXPECT_EQ(serve_info(), first);

    // A second reload repeats the loading steps in full but finds the theme jobs attached, so the
    // four extra lines are absent.
    log().clear();
    ASSERT_TRUE(run(host->cold_reload_preview()));
    EXPECT_EQ(serve_info(), cold);

    log().clear();
    // A ready preview is left as it is: nothing is loaded again and no step is logged.
    ASSERT_TRUE(ensure_preview_ready());
    EXPECT_TRUE(serve_info().empty());
}

TEST_F(Host, PreviewReadinessFailuresAndTemplateErrors) {
    write_theme(false);
    open();
    ASSERT_TRUE(host);
    // Both calls fail for the same reason; they differ only in the context put before it, which
    // tells which one was used.
    const std::string expected =
        "not found vantle-theme.yaml, expected path: " + theme().string() + "/vantle-theme.yaml";
    auto cold = run(host->cold_reload_preview());
    ASSERT_FALSE(cold);
    EXPECT_EQ(cold.error().display_chain(), "cold reload preview: " + expected);
    auto lazy = ensure_preview_ready();
    ASSERT_FALSE(lazy);
    EXPECT_EQ(lazy.error().display_chain(), "ensure preview templates: " + expected);
    EXPECT_FALSE(host->is_preview_ready());

    // The theme file now exists, so loading gets as far as the templates and fails there. The flag
    // has to stay false after this later failure as well.
    dir.write("__vantle/theme/t/vantle-theme.yaml", kThemeYaml);
    dir.write("__vantle/theme/t/templates/page.html", "{% if %}");
    auto broken = ensure_preview_ready();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().display_chain().starts_with(
        "ensure preview templates: ensure_preview: load templates failed: reload template failed: "))
        << broken.error().display_chain();
    EXPECT_FALSE(host->is_preview_ready());

    // A failed attempt does not stick: once the template is valid, the same host becomes ready.
    dir.write("__vantle/theme/t/templates/page.html", "page");
    ASSERT_TRUE(ensure_preview_ready());
    EXPECT_TRUE(host->is_preview_ready());
    const auto templates = host->runtime()->engine()->must_te();
    ASSERT_TRUE(templates);

    // Saved broken while watched: reported, the templates before stay; saved fixed: cleared.
    log().clear();
    // The theme jobs came with the successful readiness call, so saving the file is enough to
    // trigger a reload. The error page appears while the engine keeps the templates from before.
    dir.write("__vantle/theme/t/templates/page.html", "{% if %}");
    ASSERT_TRUE(
        log().wait_for("vantle_publish::serve|WARN|TemplateParse job failed: reload template failed", kHostPatience));
    auto page = host->runtime()->engine()->parse_error_html();
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("Template Error:"), std::string::npos);
    EXPECT_EQ(*host->runtime()->engine()->must_te(), *templates);
    dir.write("__vantle/theme/t/templates/page.html", "page again");
    ASSERT_TRUE(test_support::wait_for([&] { return !host->runtime()->engine()->parse_error_html(); }));
    // Checked as soon as the error page is gone, so it relies on the new templates being in the
    // engine by then.
    EXPECT_NE(*host->runtime()->engine()->must_te(), *templates);
}

// Given up at once, the readiness step leaves the flag as its loading left it; a later call does
// what is missing and the theme jobs come once.
TEST_F(Host, AbandonedPreviewReadiness) {
    write_theme();
    open();
    ASSERT_TRUE(host);
    auto abandoned = io.spawn(host->ensure_preview_ready());
    // The abort can strike at any point of the work. The join after it waits for the task to end,
    // so the state read next no longer moves.
    abandoned.abort();
    (void)abandoned.join();
    const auto names = jobs();
    // Both outcomes are allowed. If the flag was not set, the theme jobs must not be there either,
    // which leaves the three basic ones.
    if (!host->is_preview_ready()) {
        EXPECT_EQ(names.size(), 3u);
    }
    ASSERT_TRUE(ensure_preview_ready());
    EXPECT_TRUE(host->is_preview_ready());
    // However far the abandoned call got, the finished state is the same, with each theme job
    // listed once.
    EXPECT_EQ(jobs(), (std::vector<std::string>{"multi_dir_watcher", "ConfigParse", "PostParse", "TemplateParse",
                                                "ThemeParse"}));
}

}  // namespace

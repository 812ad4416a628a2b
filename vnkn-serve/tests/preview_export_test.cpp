// Static exports through the service's routes: the dist folder rewritten, cancellation during the
// readiness wait and during the crawl (answered "aborted", the private server gone), cancels with
// nothing to cancel, exports taking turns, a client that leaves, a broken configuration, the
// configured folder copies.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "base/image/image.hpp"
#include "base/json/value.hpp"
#include "export_site_fixture.hpp"
#include "service_suite.hpp"
#include "support/port_owner.hpp"
#include "support/raw_http.hpp"
#include "support/silent_server.hpp"
#include "support/wait_for.hpp"

namespace preview_export_test {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Api;
using test_support::ExportWorkspace;
using test_support::Reply;

// A page template that takes a while: a crawl of many pages with one worker lasts long enough to
// be caught in the middle.
const std::string kSlowPost =
    std::string("{% for i in range(end=200000) %}{% endfor %}") + ExportWorkspace::kPostTemplate;
constexpr int kSlowPages = 40;

Value work_dir(const test_support::TempWorkspace& ws) { return Value::object({{"workDir", ws.str()}}); }

// The tree an export builds beside the dist folder until it takes the dist folder's place.
sfs::path building(const ExportWorkspace& ws) { return ws.dist().parent_path() / ".quillo-tmp-dist-next"; }

int pages_in(const sfs::path& dist) {
    int pages = 0;
    for (const auto& e : sfs::recursive_directory_iterator(dist))
        if (e.path().extension() == ".html") ++pages;
    return pages;
}

class PreviewExport : public test_support::ServiceSuite {
protected:
    static Reply open(const test_support::TempWorkspace& ws) { return api().post("/workspace/open", work_dir(ws)); }
    static Reply export_site(const test_support::TempWorkspace& ws) {
        return api().post("/preview/export", work_dir(ws));
    }
    static std::future<Reply> export_later(const test_support::TempWorkspace& ws) {
        return std::async(std::launch::async, [&ws] { return export_site(ws); });
    }
    // An export of `ws` with one worker, under way: its home page is written, the rest to come.
    static std::future<Reply> export_under_way(const ExportWorkspace& ws) {
        ws.configure(R"({"preview":{"export_workers":1}})");
        EXPECT_EQ(open(ws).status, 200u);
        auto running = export_later(ws);
        EXPECT_TRUE(test_support::wait_for([&] { return sfs::exists(building(ws) / "index.html"); }));
        return running;
    }
    static Reply cancel(const std::string& dir) {
        return api().post("/preview/export/cancel", Value::object({{"workDir", dir}}));
    }
    // Whether the export log holds `text` since its last session began.
    static bool export_log_has(const std::string& text) {
        const std::string lines = api().get("/export/log/snapshot").body;
        const std::size_t session = lines.rfind("session started");
        return lines.find(text, session == std::string::npos ? 0 : session) != std::string::npos;
    }
};

TEST_F(PreviewExport, WritesTheSiteInPlaceOfTheOldDistFolder) {
    ExportWorkspace ws;
    ws.write("__vantle/dist/stale.html", "old");
    ws.write("__vantle/dist/old/keep.txt", "old");
    ASSERT_EQ(open(ws).status, 200u);
    auto r = export_site(ws);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"ok":true,"distDir":")" + ws.dist().string() + R"("}})");
    EXPECT_FALSE(sfs::exists(ws.dist() / "stale.html"));
    EXPECT_FALSE(sfs::exists(ws.dist() / "old"));
    EXPECT_NE(ws.read("__vantle/dist/index.html").find("<title>Home</title>"), std::string::npos);
    EXPECT_EQ(pages_in(ws.dist()), 3);
    EXPECT_EQ(ws.read("__vantle/dist/assets/site.css"), "body{}");
    for (const char* line : {"removing existing dist before export", "export started", "export finished"})
        EXPECT_TRUE(export_log_has(line)) << line;
    // The tree is built beside dist and put in its place: the closing lines name dist.
    const std::string log = api().get("/export/log/snapshot").body;
    EXPECT_NE(log.find("Exported to: " + ws.dist().string() + "\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Exported to: " + ws.dist().parent_path().string() + "/."), std::string::npos) << log;
    // The private server is gone (the port itself may be another program's by now).
    auto port = test_support::last_preview_port(api());
    ASSERT_TRUE(port);
    EXPECT_FALSE(test_support::listened_by_process(*port, server->child().pid()));
}

// The image a note shows is published into the exported site itself, at the address its page
// names, on the first export and on the next one alike.
TEST_F(PreviewExport, TheSiteHoldsTheImagesItsPagesShow) {
    ExportWorkspace ws(0, "<title>{{ __post.title }}</title>{% set detail = post_detail(id=__post.id) %}"
                          "{{ detail.content_html | safe }}");
    const std::string png =
        *base::image::encode_png(base::image::Image{4, 3, 3, std::string(std::size_t{4} * 3 * 3, '\x70')});
    ws.write("img/pic.png", png);
    ws.write("pic-note.md", "---\nid: pic-note\ntitle: Pic\n---\n![a picture](img/pic.png)\n");
    ASSERT_EQ(open(ws).status, 200u);
    for (int run = 1; run <= 2; ++run) {
        auto r = export_site(ws);
        ASSERT_EQ(r.status, 200u) << r.body;
        std::string page;
        for (const auto& e : sfs::directory_iterator(ws.dist()))
            if (e.path().extension() == ".html" && ws.slurp(e.path()).find("<title>Pic</title>") != std::string::npos)
                page = ws.slurp(e.path());
        const std::size_t at = page.find("/assets/media/");
        ASSERT_NE(at, std::string::npos) << page;
        const std::string url = page.substr(at + 1, page.find('"', at) - at - 1);
        EXPECT_TRUE(ws.read("__vantle/dist/" + url) == png) << "run " << run << ": " << url;
    }
}

TEST_F(PreviewExport, ALinkedDistFolderLosesTheLinkNotWhatItPointsTo) {
    ExportWorkspace ws;
    test_support::TempDir elsewhere("export-elsewhere");
    elsewhere.write("precious.txt", "mine");
    sfs::create_directory_symlink(elsewhere.path(), ws.dist());
    ASSERT_EQ(open(ws).status, 200u);
    ASSERT_EQ(export_site(ws).status, 200u);
    EXPECT_FALSE(sfs::is_symlink(ws.dist()));
    EXPECT_TRUE(sfs::is_regular_file(ws.dist() / "index.html"));
    EXPECT_EQ(elsewhere.read("precious.txt"), "mine");
}

TEST_F(PreviewExport, RefusesAFolderThatIsNotOpen) {
    ExportWorkspace open_one, other;
    ASSERT_EQ(open(open_one).status, 200u);
    auto r = export_site(other);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"workspace_not_open","message":"call /workspace/open first"}})");
    EXPECT_FALSE(sfs::exists(other.dist()));
}

TEST_F(PreviewExport, ACancelWithNothingRunningSucceeds) {
    for (const std::string dir : {"/no/such/folder", ""}) {
        auto r = cancel(dir);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, R"({"ok":true})");
    }
}

TEST_F(PreviewExport, ACancelDuringTheCrawlEndsTheExport) {
    ExportWorkspace ws(kSlowPages, kSlowPost);
    auto running = export_under_way(ws);
    EXPECT_EQ(cancel(ws.str()).body, R"({"ok":true})");
    auto r = running.get();
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"aborted","message":"export cancelled"}})");
    EXPECT_LT(pages_in(ws.dist()), kSlowPages + 1);
    auto port = test_support::last_preview_port(api());
    ASSERT_TRUE(port);
    EXPECT_TRUE(
        test_support::wait_for([&] { return !test_support::listened_by_process(*port, server->child().pid()); }));
    EXPECT_TRUE(export_log_has("export task aborted") || export_log_has("export cancelled"));
    EXPECT_FALSE(export_log_has("export finished"));
    // The job is gone: the next export runs at once, whole.
    auto again = export_site(ws);
    EXPECT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(pages_in(ws.dist()), kSlowPages + 1);
}

// A cancel, or a kill of the service, in the middle of an export over a complete site: the
// dist folder still holds that whole site, without the incomplete marker, and nothing of the
// stopped run is served; the next export removes the run's tree and puts its own site in place.
TEST_F(PreviewExport, AStoppedExportLeavesThePreviousSiteWhole) {
    ExportWorkspace ws(kSlowPages, kSlowPost);
    ws.configure(R"({"preview":{"export_workers":1}})");
    ASSERT_EQ(open(ws).status, 200u);
    ASSERT_EQ(export_site(ws).status, 200u);
    const auto whole = [&] {
        return pages_in(ws.dist()) == kSlowPages + 1 && !sfs::exists(ws.dist() / ".quillo-export-incomplete");
    };
    ASSERT_TRUE(whole());

    auto running = export_later(ws);
    ASSERT_TRUE(test_support::wait_for([&] { return sfs::exists(building(ws) / "index.html"); }));
    EXPECT_TRUE(sfs::exists(building(ws) / ".quillo-export-incomplete"));
    EXPECT_TRUE(whole());
    EXPECT_EQ(cancel(ws.str()).body, R"({"ok":true})");
    EXPECT_EQ(running.get().status, 400u);
    EXPECT_TRUE(whole());
    EXPECT_FALSE(sfs::exists(building(ws)));

    // Killed as soon as the run's tree exists, and once it holds pages.
    for (const char* point : {".quillo-export-incomplete", "index.html"}) {
        test_support::ServerProcess own({"NO_COLOR=1"});
        const Api other(own.port());
        ASSERT_EQ(other.post("/workspace/open", work_dir(ws)).status, 200u);
        auto killed = std::async(std::launch::async, [&] { return other.post("/preview/export", work_dir(ws)); });
        ASSERT_TRUE(test_support::wait_for([&] { return sfs::exists(building(ws) / point); })) << point;
        own.child().signal(SIGKILL);
        killed.get();
        EXPECT_TRUE(whole()) << point;
    }
    ASSERT_EQ(open(ws).status, 200u);
    ASSERT_EQ(export_site(ws).status, 200u);
    EXPECT_TRUE(whole());
    EXPECT_FALSE(sfs::exists(building(ws)));
}

TEST_F(PreviewExport, APageThatFailsMakesOkFalseAndTheRestIsWritten) {
    ExportWorkspace ws;
    ws.write("__vantle/theme/paper/templates/broken.html", "{{ nothing_here() }}");
    ws.add_note("bad", "template: broken.html\n");
    ASSERT_EQ(open(ws).status, 200u);
    auto r = export_site(ws);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"data":{"ok":false,"distDir":")" + ws.dist().string() + R"("}})");
    EXPECT_EQ(pages_in(ws.dist()), 3);
}

TEST_F(PreviewExport, ASecondExportWaitsForTheFirstThenRunsItsOwn) {
    ExportWorkspace ws(kSlowPages / 4, kSlowPost);
    auto first = export_under_way(ws);
    auto second = export_later(ws);
    const auto first_done = first.get();
    EXPECT_EQ(first_done.status, 200u) << first_done.body;
    const auto second_done = second.get();
    EXPECT_EQ(second_done.status, 200u) << second_done.body;
    EXPECT_EQ(pages_in(ws.dist()), kSlowPages / 4 + 1);
}

// Each note gets a new id, and with it a new page name, after the crawl has read the home page
// and while it fetches the notes' pages: the export keeps the names it began with, so no page is
// missing and no note has two.
TEST_F(PreviewExport, NotesRewrittenDuringTheCrawlKeepOnePageEach) {
    ExportWorkspace ws(kSlowPages, kSlowPost);
    auto running = export_under_way(ws);
    for (int i = 0; i < kSlowPages; ++i) {
        const std::string id = "n" + std::to_string(i);
        const Value note = Value::object({{"workDir", ws.str()},
                                          {"path", id + ".md"},
                                          {"content", "---\nid: " + id + "-again\ntitle: " + id + "\n---\nAgain.\n"}});
        ASSERT_EQ(api().post("/fs/write", note).status, 200u);
    }
    auto r = running.get();
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json().find("data")->find("ok")->as_bool(), true) << api().get("/export/log/snapshot").body;
    std::vector<std::string> pages;
    for (const auto& e : sfs::directory_iterator(ws.dist()))
        if (e.path().extension() == ".html" && e.path().filename() != "index.html")
            pages.push_back(e.path().filename().string());
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(kSlowPages));
    const std::string home = ws.read("__vantle/dist/index.html");
    for (const auto& page : pages) EXPECT_NE(home.find("\"/" + page + "\""), std::string::npos) << page;
}

TEST_F(PreviewExport, AClientThatLeavesCancelsItsExport) {
    ExportWorkspace ws(kSlowPages, kSlowPost);
    ws.configure(R"({"preview":{"export_workers":1}})");
    ASSERT_EQ(open(ws).status, 200u);
    {
        test_support::RawClient client(server->port());
        const std::string body = work_dir(ws).dump();
        client.send(
            "POST /api/preview/export HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
        ASSERT_TRUE(test_support::wait_for([&] { return sfs::exists(building(ws) / "index.html"); }));
    }
    ASSERT_TRUE(test_support::wait_for([] { return export_log_has("session ended"); }));
    EXPECT_FALSE(export_log_has("export finished"));
    // The job is gone and the lock free: another export runs.
    ExportWorkspace small;
    ASSERT_EQ(open(small).status, 200u);
    EXPECT_EQ(export_site(small).status, 200u);
}

// An export whose client leaves, once its tree is begun or once its pages are under way, ends
// there, and it has ended, its tree removed, by the time the reload lock it held is free: a reload
// (which waits for that lock) finds no run left over, and the next export writes the whole site.
TEST_F(PreviewExport, AnExportLeftByItsClientHasEndedWhenItsLockIsFree) {
    ExportWorkspace ws(kSlowPages, kSlowPost);
    ws.configure(R"({"preview":{"export_workers":1}})");
    ASSERT_EQ(open(ws).status, 200u);
    const std::string body = work_dir(ws).dump();
    for (const char* point : {".quillo-export-incomplete", "index.html"}) {
        {
            test_support::RawClient client(server->port());
            client.reset_on_close();
            client.send(
                test_support::request("POST", "/api/preview/export", "Content-Type: application/json\r\n", body));
            ASSERT_TRUE(test_support::wait_for([&] { return sfs::exists(building(ws) / point); })) << point;
        }
        const auto reloaded = api().post("/workspace/reload", work_dir(ws));
        EXPECT_EQ(reloaded.status, 200u) << reloaded.body;
        EXPECT_FALSE(sfs::exists(building(ws))) << point;
        EXPECT_FALSE(export_log_has("export finished")) << point;
        const auto next = export_site(ws);
        ASSERT_EQ(next.status, 200u) << point << ": " << next.body;
        EXPECT_EQ(next.json().find("data")->find("ok")->as_bool(), true) << point;
        EXPECT_EQ(pages_in(ws.dist()), kSlowPages + 1) << point;
    }
}

TEST_F(PreviewExport, ABrokenConfigurationFileLeavesTheDefaults) {
    ExportWorkspace ws;
    ws.configure("{ not json");
    ASSERT_EQ(open(ws).status, 200u);
    auto r = export_site(ws);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(pages_in(ws.dist()), 3);
    // Said on the service's own output, not in the export's channel.
    const std::string warning = "quillo.json load failed during export, using defaults: quillo_parse: ";
    EXPECT_TRUE(test_support::wait_for([&] { return server->child().out().find(warning) != std::string::npos; }));
    EXPECT_FALSE(export_log_has(warning));
}

TEST_F(PreviewExport, CopiesTheConfiguredFoldersAfterThePages) {
    ExportWorkspace ws;
    ws.write("static/robots.txt", "User-agent: *");
    ws.write("CNAME", "docs.example.org");
    ws.configure(R"({"preview":{"copy_dirs":["static:/", "CNAME"]}})");
    ASSERT_EQ(open(ws).status, 200u);
    auto refused = export_site(ws);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.code(), "preview_export");
    EXPECT_EQ(refused.message(), R"(copy_dirs_dest: line 1: invalid dest in copy_dirs line: "static:/")");

    ws.configure(R"({"preview":{"copy_dirs":["static:files/", "", "CNAME"]}})");
    auto r = export_site(ws);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(ws.read("__vantle/dist/files/static/robots.txt"), "User-agent: *");
    EXPECT_EQ(ws.read("__vantle/dist/CNAME"), "docs.example.org");
    EXPECT_TRUE(export_log_has("copy_dirs finished"));

    ws.configure(R"({"preview":{"copy_dirs":["missing"]}})");
    auto missing = export_site(ws);
    EXPECT_EQ(missing.code(), "preview_export");
    EXPECT_TRUE(missing.message().starts_with("copy_dirs_missing: line 1: src not found: missing (")) << missing.body;
}

// The readiness wait asks the private server through a proxy that never answers, so the export
// is caught waiting for it.
TEST(PreviewExportReadiness, ACancelDuringTheReadinessWaitEndsTheExport) {
    test_support::SilentServer proxy;
    test_support::ServerProcess server({"NO_COLOR=1", "http_proxy=" + proxy.url("")});
    const Api api(server.port());
    ExportWorkspace ws;
    ASSERT_EQ(api.post("/workspace/open", work_dir(ws)).status, 200u);
    auto running = std::async(std::launch::async, [&] { return api.post("/preview/export", work_dir(ws)); });
    ASSERT_TRUE(test_support::wait_for([&] { return proxy.accepted() > 0; }));
    EXPECT_EQ(api.post("/preview/export/cancel", work_dir(ws)).body, R"({"ok":true})");
    auto r = running.get();
    EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"aborted","message":"export cancelled"}})");
    auto port = test_support::last_preview_port(api);
    ASSERT_TRUE(port);
    EXPECT_TRUE(
        test_support::wait_for([&] { return !test_support::listened_by_process(*port, server.child().pid()); }));
}

// VANTLE_PRIVATE=1 keeps private posts in the live preview's listings, never in an export's.
TEST(PreviewExportPrivatePosts, StayOutOfTheExportWhateverTheEnvironmentSays) {
    test_support::ServerProcess server({"NO_COLOR=1", "VANTLE_PRIVATE=1"});
    const Api api(server.port());
    ExportWorkspace ws;
    ws.add_note("secret", "tags: [private]\n");
    ASSERT_EQ(api.post("/workspace/open", work_dir(ws)).status, 200u);
    auto r = api.post("/preview/export", work_dir(ws));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(pages_in(ws.dist()), 3);
    EXPECT_EQ(ws.read("__vantle/dist/index.html").find("secret"), std::string::npos);
}

}  // namespace preview_export_test

// Crawls of a loopback site: pages written under the dist folder, their links rewritten, failed
// pages, redirects, hostile paths, progress and the two crawl modes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/http/test_server.hpp"
#include "base/utils/utils.hpp"
#include "support/refusing_port.hpp"
#include "support/temp_dir.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_publish_core/export/exporter.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace fs = std::filesystem;
using base::http::Request;
using base::http::TestReply;
using base::http::TestServer;
using vantle_publish_core::export_::ExportProgress;
using vantle_publish_core::export_::ExportReport;
using vantle_publish_core::export_::SiteExporter;
using vantle_publish_core::export_::SiteExportOptions;
using vantle_publish_core::export_::link_meta::LinkMeta;
using vantle_publish_core::export_::url_queue::UrlQueue;

namespace {

// A loopback preview server: pages by request target, 404 for the rest; records what was asked.
class Site {
public:
    // The handler captures this, so a Site has to stay at one address while its server runs; the
    // mutex member already rules out copying and moving.
    explicit Site(std::string address = "127.0.0.1")
        : server_(TestServer::start_at(std::move(address), [this](const Request& r) { return answer(r); }).value()) {}

    // The body is wrapped in a doctype, html and body but no head, which matters where a test
    // compares the written text with the served one.
    void page(const std::string& target, const std::string& body, base::http::Headers headers = {}) {
        headers.set("content-type", "text/html; charset=utf-8");
        reply(target, TestReply{.headers = std::move(headers),
                                .body = "<!DOCTYPE html><html><body>" + body + "</body></html>"});
    }
    // A second reply for the same target replaces the first. The lock is needed because the server
    // may be answering while a test registers pages.
    void reply(const std::string& target, TestReply reply) {
        std::lock_guard lock(mutex_);
        replies_[target] = std::move(reply);
    }
    std::string origin() const { return server_->url(""); }
    std::string url(const std::string& target) const { return server_->url(target); }
    // Targets are listed as they were requested, query and escapes included. The list grows over
    // the life of the Site, so tests that crawl one site repeatedly note its size before each
    // round.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server_->requests()) out.push_back(request.head.target);
        return out;
    }

private:
    TestReply answer(const Request& request) {
        std::lock_guard lock(mutex_);
        // The lookup is by the exact request target: "/p.html" and "/p.html?" are two separate
        // entries, and an escaped path must be registered in its escaped form.
        auto it = replies_.find(request.head.target);
        if (it != replies_.end()) return it->second;
        // The second line of this body is the message that the failure report is expected to
        // carry.
        return TestReply{.status = 404, .body = "code: not_found\nPage " + request.head.target + " not found"};
    }

    std::mutex mutex_;
    std::map<std::string, TestReply> replies_;
    // Declared last so that it is destroyed first: the handler uses the mutex and the replies,
    // which must still exist while the server shuts down.
    std::unique_ptr<TestServer> server_;
};

SiteExportOptions options_at(std::string origin, const fs::path& dist, unsigned workers = 1,
                             std::vector<std::string> entries = {"/"}) {
    SiteExportOptions options;
    // The exporter gets the origin with a trailing slash; crawl cuts it off again for the queue,
    // which adds its own.
    options.origin = std::move(origin) + "/";
    options.dist_dir = dist.string();
    options.entry_urls = std::move(entries);
    options.workers = workers;
    return options;
}

SiteExportOptions options_for(const Site& site, const fs::path& dist, unsigned workers = 1,
                              std::vector<std::string> entries = {"/"}) {
    return options_at(site.origin(), dist, workers, std::move(entries));
}

using test_support::RefusingPort;

// Runs a whole export and waits for it. An error from creating the queue and one from the crawl
// both come back as the error of the result.
base::Result<ExportReport> crawl(base::async::Runtime& rt, SiteExportOptions options) {
    // The queue has to be built before the options are moved into the exporter, because it reads
    // the entries, origin, prefix and stop URLs from them.
    auto queue = UrlQueue::create(options.entry_urls, options.origin.substr(0, options.origin.size() - 1),
                                  options.base_prefix, options.stop_urls);
    if (!queue) return std::unexpected(queue.error());
    const SiteExporter exporter(std::move(options));
    // Joining within the statement keeps the local exporter alive until its coroutine has ended.
    auto joined = rt.spawn(exporter.run(std::move(*queue))).join();
    if (!joined) return std::unexpected(joined.error());
    return std::move(*joined);
}

// A file that cannot be opened reads as an empty string, so a missing page shows up as a failed
// comparison and not as an exception.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The hrefs of the anchors of a written page, in document order ("-" for an anchor without one).
std::vector<std::string> hrefs(const fs::path& file) {
    const base::html::Dom dom = base::html::parse_document(read_text(file));
    std::vector<std::string> out;
    for (auto anchor : base::html::Selector::fixed("a").select(dom, dom.root()))
        out.push_back(std::string(vantle_markdown::element_attr(dom, anchor, "href").value_or("-")));
    return out;
}

std::optional<LinkMeta> page_at(const ExportReport& report, const std::string& url_path) {
    // get_success_map returns a fresh vector that lives as long as the loop, so moving a record
    // out of it leaves the report untouched.
    for (LinkMeta& meta : report.queue.get_success_map())
        if (meta.url_path == url_path) return std::move(meta);
    return std::nullopt;
}

bool has_target(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

base::async::RuntimeOptions small_runtime() { return {.io_threads = 2, .blocking_threads = 2}; }

}  // namespace

TEST(SiteExport, WritesEachPageAtItsSitePathWithItsLinksRewritten) {
    Site site;
    base::http::Headers home_headers;
    home_headers.set("x-page-id", "home-0123");
    home_headers.set("x-template-path", "index.html");
    // Each anchor stands for one kind of link: a bare fragment, no href, a link rewritten but not
    // fetched, a page with a query, another port, a relative folder, a page stored under hash
    // folders, an escaped path and an asset. Four of them lead to further pages.
    site.page("/",
              "<title>Home</title><a href=\"#top\">top</a><a>no href</a>"
              "<a href=\"/a/c.html?__=1#Über Uns\">local</a>"
              "<a href=\"/list.html?page=2\">list</a>"
              "<a href=\"http://127.0.0.1:1/x.html#y\">elsewhere</a>"
              "<a href=\"docs/\">docs</a>"
              "<a href=\"/docs/a.html?__sh=1#Part\">scattered</a>"
              "<a href=\"/%E4%B8%AD.html\">wide</a>"
              "<a href=\"/app.css\">style</a>",
              home_headers);
    base::http::Headers wide_header;
    // This value is not plain ASCII, and the record below is expected to hold an empty template
    // path for it.
    wide_header.set("x-template-path", "pagé.html");
    wide_header.set("x-page-id", "list-id");
    site.page("/list.html?page=2", "<title>List</title>", wide_header);
    // This page has no title element and no id header, so both fields stay empty in its record;
    // the heading does not stand in for the title.
    site.page("/docs/", "<h1>Docs</h1>");
    site.page("/docs/a.html?__sh=1", "<title>A</title><a href=\"../list.html?page=2\">back</a>");
    site.page("/%E4%B8%AD.html", "<title>Wide</title>");
    test_support::TempDir tmp;
    base::async::Runtime rt(small_runtime());

    auto report = crawl(rt, options_for(site, tmp / "dist"));
    ASSERT_TRUE(report) << report.error().display_chain();

    const fs::path dist = tmp / "dist";
    // Written links lose their queries and keep their fragments, "Über Uns" turns into "uber-uns",
    // and the escaped path appears decoded. The other port's link and the bare fragment stay as
    // they were.
    EXPECT_EQ(hrefs(dist / "index.html"),
              (std::vector<std::string>{"#top", "-", "/a/c.html#uber-uns", "/list.html", "http://127.0.0.1:1/x.html#y",
                                        "/docs/", "/docs/a.html#Part", "/中.html", "/app.css"}));
    // The scattered page lies under two folders named after the first two pairs of digest
    // characters of its file name, yet links to it keep the plain address "/docs/a.html".
    const std::string digest = base::utils::sha256("a.html");
    const fs::path scattered = dist / "docs" / digest.substr(0, 2) / digest.substr(2, 2) / "a.html";
    // The link "../list.html?page=2" is resolved against "/docs/", the page's address, and not
    // against the deeper folder it is stored in.
    EXPECT_EQ(hrefs(scattered), (std::vector<std::string>{"/list.html"}));
    for (const fs::path& file : {dist / "list.html", dist / "docs/index.html", dist / "中.html"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The head element was not in the served text, so the page is written from the parsed document
    // and not copied byte for byte.
    EXPECT_TRUE(
        read_text(dist / "index.html").starts_with("<!DOCTYPE html><html><head></head><body><title>Home</title>"));
    // The root, the list, the docs folder, the scattered page and the escaped one make five; the
    // request count below must agree, so none was asked for twice.
    EXPECT_EQ(report->total_pages, 5u);
    EXPECT_TRUE(report->failed.empty());

    const std::vector<std::string> asked = site.targets();
    EXPECT_EQ(asked.size(), 5u);
    // "/x.html" is checked as well, because the link to the other port must not be requested on
    // this site under the same path.
    for (const char* never : {"/a/c.html?__=1", "/app.css", "/x.html"}) EXPECT_FALSE(has_target(asked, never)) << never;

    const auto home = page_at(*report, "/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->id, "home-0123");
    EXPECT_EQ(home->title, "Home");
    EXPECT_EQ(home->template_path, "index.html");
    const auto list = page_at(*report, "/list.html");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->template_path, "");
    // The query is missing from the written links but kept in the record.
    EXPECT_EQ(list->query_pairs, (std::map<std::string, std::string>{{"page", "2"}}));
    const auto docs = page_at(*report, "/docs/");
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->id, "");
    EXPECT_EQ(docs->title, "");
    ASSERT_TRUE(page_at(*report, "/中.html"));
}

TEST(SiteExport, RelativeLinksPointFromThePageToTheirTargets) {
    Site site;
    site.page("/a/b.html",
              "<a href=\"/a/c.html#Intro\">sibling</a><a href=\"/c/d.html\">cousin</a>"
              "<a href=\"/a/\">folder</a><a href=\"/a/b.html\">self</a><a href=\"/a/c.html?__=1#Über Uns\">local</a>");
    // Only the plain "/a/c.html" is served. The variant with "?__=1" is rewritten in the page
    // without being requested, so it adds neither a page nor a failure.
    for (const char* target : {"/a/c.html", "/c/d.html", "/a/"}) site.page(target, "");
    struct Case {
        bool relative;
        std::vector<std::string> hrefs;
    };
    // Both rows expect the same five links in the same order. In the relative row the link to the
    // page itself becomes an empty href and the link to its own folder "./".
    const Case cases[] = {
        {true, {"c.html#Intro", "../c/d.html", "./", "", "c.html#uber-uns"}},
        {false, {"/a/c.html#Intro", "/c/d.html", "/a/", "/a/b.html", "/a/c.html#uber-uns"}},
    };
    for (const auto& c : cases) {
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        SiteExportOptions options = options_for(site, tmp / "dist", 1, {"/a/b.html"});
        options.relative_link = c.relative;
        auto report = crawl(rt, options);
        ASSERT_TRUE(report) << report.error().display_chain();
        EXPECT_EQ(hrefs(tmp / "dist/a/b.html"), c.hrefs) << c.relative;
        // The start page, its sibling, its cousin and the folder page: the link to itself adds
        // nothing.
        EXPECT_EQ(report->total_pages, 4u);
    }
}

TEST(SiteExport, FailedPagesAreReportedAndTheCrawlGoesOn) {
    Site site;
    site.page("/", "<a href=\"/missing.html\">m</a><a href=\"/broken.html\">b</a><a href=\"/ok.html\">ok</a>");
    site.page("/ok.html", "fine");
    // The report should reduce this body to "boom" and "log-7": the repeated "Error: " prefixes
    // go, and the log id is read from its own line.
    site.reply("/broken.html",
               TestReply{.status = 500, .body = "Error: Error: boom\ncode: render\nerror_log_id: log-7\n  at x"});
    for (unsigned workers : {1u, 4u}) {
        auto& log = vpc_test::log_lines();
        // The collector is shared by all tests and rounds, so lines of earlier crawls have to go
        // before counting.
        log.clear();
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        auto report = crawl(rt, options_for(site, tmp / "dist", workers));
        ASSERT_TRUE(report) << report.error().display_chain();
        EXPECT_EQ(report->total_pages, 2u) << workers;
        ASSERT_EQ(report->failed.size(), 2u) << workers;
        // Keyed by status because parallel workers may record the two failures in either order.
        std::map<std::uint16_t, std::vector<std::string>> failed;
        for (const auto& item : report->failed)
            failed[item.status] = {item.url, item.from, item.error, item.error_log_id.value_or("-")};
        // Besides the failing address, each record names the page that linked to it, here the
        // root. A body without a log id leaves that field unset, shown as "-".
        EXPECT_EQ(failed[404], (std::vector<std::string>{site.url("/missing.html"), site.url("/"),
                                                         "Page /missing.html not found", "-"}));
        EXPECT_EQ(failed[500], (std::vector<std::string>{site.url("/broken.html"), site.url("/"), "boom", "log-7"}));
        EXPECT_FALSE(fs::exists(tmp / "dist/missing.html"));
        EXPECT_FALSE(fs::exists(tmp / "dist/broken.html"));
        EXPECT_TRUE(fs::exists(tmp / "dist/ok.html"));
        // One line for each failed page, then one summary and one listing for the whole crawl.
        EXPECT_EQ(log.starting_with("export_serve|ERROR|EXPORT_PAGE_FAIL").size(), 2u);
        EXPECT_EQ(log.starting_with("export_serve|ERROR|EXPORT_FAIL_SUMMARY failed=2 pages_downloaded=2").size(), 1u);
        EXPECT_EQ(log.starting_with("export_serve|ERROR|# EXPORT_FAILED_PAGES (2)\n[1] status=").size(), 1u);
        EXPECT_EQ(log.starting_with("vantle_publish_core::export::exporter|INFO|Total pages: 2").size(), 1u);
    }
}

TEST(SiteExport, AnEntryThatFailsIsCountedAsProgressButNotAsAPage) {
    // No page is registered, so the entry "/" itself gets the 404 reply.
    Site site;
    auto& log = vpc_test::log_lines();
    log.clear();
    test_support::TempDir tmp;
    base::async::Runtime rt(small_runtime());
    auto report = crawl(rt, options_for(site, tmp / "dist"));
    ASSERT_TRUE(report) << report.error().display_chain();
    EXPECT_EQ(report->failed_count, 1u);
    // Progress counts handled pages, failed ones included, while the total counts only pages that
    // succeeded, hence 1 here and 0 below.
    EXPECT_EQ(log.starting_with("export_serve|INFO|export progress: 1 pages downloaded").size(), 1u);
    EXPECT_EQ(log.starting_with("vantle_publish_core::export::exporter|INFO|Total pages: 0").size(), 1u);
}

TEST(SiteExport, RedirectsAreFollowedOnTheOriginOnly) {
    Site site;
    // A second server on the same host has another port, and that alone makes it a different
    // origin.
    Site elsewhere;
    elsewhere.page("/x.html", "elsewhere");
    site.page("/", "<a href=\"/guide\">guide</a><a href=\"/away.html\">away</a>");
    base::http::Headers to_folder;
    to_folder.set("location", "/guide/");
    site.reply("/guide", TestReply{.status = 302, .headers = to_folder});
    site.page("/guide/", "<title>Guide</title>");
    base::http::Headers away;
    away.set("location", elsewhere.url("/x.html"));
    site.reply("/away.html", TestReply{.status = 302, .headers = away});
    test_support::TempDir tmp;
    base::async::Runtime rt(small_runtime());

    auto report = crawl(rt, options_for(site, tmp / "dist"));
    ASSERT_TRUE(report) << report.error().display_chain();
    // The page is stored under the address that was linked, "/guide", and not under the "/guide/"
    // it was redirected to, so the result is a plain file named "guide".
    EXPECT_TRUE(read_text(tmp / "dist/guide").find("<title>Guide</title>") != std::string::npos);
    ASSERT_EQ(report->failed.size(), 1u);
    // The refused redirect is reported with its own status, and the target's empty request list
    // shows that the check happens before any connection is made.
    EXPECT_EQ(report->failed[0].status, 302);
    EXPECT_EQ(report->failed[0].error, "redirect outside the preview origin: " + elsewhere.url("/x.html"));
    EXPECT_TRUE(elsewhere.targets().empty());
    EXPECT_FALSE(fs::exists(tmp / "dist/away.html"));
}

TEST(SiteExport, LinksAndRedirectsWithUserInfoNeverLeaveThePreview) {
    Site site;
    // A different loopback address makes the host differ too, not only the port.
    Site foreign("127.0.0.2");
    foreign.page("/userinfo.html", "<a href=\"/more.html\">more</a>");
    const std::string host = site.origin().substr(std::string("http://").size());
    // The text begins with the preview's own origin, but what stands before the "@" is user info
    // and the real host follows it. A check by text prefix would take this for a local link; only
    // the parsed host tells them apart.
    const std::string through = "http://" + host + "@" + foreign.url("/userinfo.html").substr(7);
    // Here the host is the right one, yet the user info alone must keep the link from being
    // followed. The page exists on the site, so a request for it would show in the recorded
    // targets.
    const std::string credentials = "http://u:p@" + host + "/secret.html";
    site.page("/", "<a href=\"" + through + "\">a</a><a href=\"" + credentials +
                       "\">b</a><a href=\"/hop.html\">c</a><a href=\"/hop2.html\">d</a>");
    site.page("/secret.html", "secret");
    base::http::Headers to_foreign;
    to_foreign.set("location", through);
    site.reply("/hop.html", TestReply{.status = 302, .headers = to_foreign});
    base::http::Headers to_credentials;
    to_credentials.set("location", credentials);
    site.reply("/hop2.html", TestReply{.status = 307, .headers = to_credentials});
    for (unsigned workers : {1u, 4u}) {
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        auto report = crawl(rt, options_for(site, tmp / "dist", workers));
        ASSERT_TRUE(report) << report.error().display_chain();
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(foreign.targets().empty()) << foreign.targets().front();
        EXPECT_FALSE(has_target(site.targets(), "/secret.html"));
        EXPECT_EQ(report->total_pages, 1u);
        // Only the two redirects count as failures. The direct links were not taken into the
        // crawl, so they are not reported at all.
        std::map<std::string, std::string> failed;
        for (const auto& item : report->failed) failed[item.url] = item.error;
        EXPECT_EQ(failed, (std::map<std::string, std::string>{
                              {site.url("/hop.html"), "redirect outside the preview origin: " + through},
                              {site.url("/hop2.html"), "redirect outside the preview origin: " + credentials}}));
        // Links that are not followed stay in the written page exactly as they were.
        EXPECT_EQ(hrefs(tmp / "dist/index.html"),
                  (std::vector<std::string>{through, credentials, "/hop.html", "/hop2.html"}));
        std::vector<fs::path> written;
        for (const auto& entry : fs::recursive_directory_iterator(tmp / "dist"))
            if (entry.is_regular_file()) written.push_back(entry.path());
        EXPECT_EQ(written, (std::vector<fs::path>{tmp / "dist/index.html"}));
    }
}

TEST(SiteExport, NoWorkerCountFetchesAPageTwice) {
    Site site;
    // Four spellings of two pages: no query and a bare "?" mean the same, as do the two orders of
    // the same pairs.
    site.page("/",
              "<a href=\"/p.html\">a</a><a href=\"/p.html?b=2&amp;a=1\">b</a>"
              "<a href=\"/p.html?a=1&amp;b=2\">c</a><a href=\"/p.html?\">d</a>");
    // All four spellings are served, so a needless request would succeed and be seen in the count
    // instead of hiding as a failure.
    for (const char* target : {"/p.html", "/p.html?b=2&a=1", "/p.html?a=1&b=2", "/p.html?"}) site.page(target, "p");
    for (unsigned workers : {1u, 4u, 15u}) {
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        const std::size_t before = site.targets().size();
        auto report = crawl(rt, options_for(site, tmp / "dist", workers));
        ASSERT_TRUE(report) << report.error().display_chain();
        const std::vector<std::string> all = site.targets();
        const std::vector<std::string> asked(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The root plus one request for each distinct query. With one worker "/p.html?" is taken
        // first and claims the empty query, the "a=1&b=2" link claims the second, and the
        // remaining two are dropped.
        EXPECT_EQ(asked.size(), 3u) << workers;
        // A multiset keeps duplicates, so a page recorded twice would appear as an additional row.
        std::multiset<std::map<std::string, std::string>> rows;
        for (const LinkMeta& meta : report->queue.get_success_map())
            if (meta.url_path == "/p.html") rows.insert(meta.query_pairs);
        EXPECT_EQ(rows, (std::multiset<std::map<std::string, std::string>>{{}, {{"a", "1"}, {"b", "2"}}})) << workers;
    }
}

// Pages found one at a time (a chain) keep the other workers waiting for links; a fan of pages
// found at once keeps them all busy. Every page is written once and the crawl ends.
TEST(SiteExport, WorkersWaitingForLinksReachEveryPageAndTheCrawlEnds) {
    Site site;
    constexpr int kChain = 25, kFan = 20;
    // The chain link comes first in the root, and links are taken last found first, so a single
    // look at the queue finds the fan pages before the chain.
    std::string root = "<a href=\"/c0.html\">chain</a>";
    for (int i = 0; i < kFan; ++i) root += "<a href=\"/f" + std::to_string(i) + ".html\">f</a>";
    site.page("/", root);
    for (int i = 0; i < kChain; ++i)
        site.page("/c" + std::to_string(i) + ".html",
                  i + 1 < kChain ? "<a href=\"/c" + std::to_string(i + 1) + ".html\">next</a>" : "end");
    // The link back to the root is already known and must not bring a second request.
    for (int i = 0; i < kFan; ++i) site.page("/f" + std::to_string(i) + ".html", "<a href=\"/\">home</a>");
    for (unsigned workers : {2u, 4u, 15u}) {
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        const std::size_t before = site.targets().size();
        auto report = crawl(rt, options_for(site, tmp / "dist", workers));
        ASSERT_TRUE(report) << report.error().display_chain();
        // 1 root, 25 chain pages and 20 fan pages make 46, and the requests of this round must be
        // just as many.
        EXPECT_EQ(report->total_pages, static_cast<std::size_t>(1 + kChain + kFan)) << workers;
        EXPECT_EQ(site.targets().size() - before, static_cast<std::size_t>(1 + kChain + kFan)) << workers;
        EXPECT_TRUE(fs::exists(tmp / "dist" / ("c" + std::to_string(kChain - 1) + ".html"))) << workers;
        EXPECT_TRUE(fs::exists(tmp / "dist" / ("f" + std::to_string(kFan - 1) + ".html"))) << workers;
    }
}

TEST(SiteExport, PagesWhosePathsLeaveTheDistFolderAreNotWritten) {
    Site site;
    // An escaped slash does not split a segment when the URL is parsed, so the dots survive until
    // the path is decoded: "..%2F..%2Fescape.html" only then becomes "../../escape.html".
    site.page("/",
              "<a href=\"/..%2F..%2Fescape.html\">up</a><a href=\"/a%5Cb.html\">backslash</a>"
              "<a href=\"/nul%00.html\">nul</a><a href=\"/a//b.html\">empty</a>"
              "<a href=\"/..%2Fup.html?__sh=1\">scattered</a>");
    // The pages are really served, so the failures come from their paths and not from a 404. Their
    // link must not be followed either, since a page that is refused contributes no links.
    for (const char* target :
         {"/..%2F..%2Fescape.html", "/a%5Cb.html", "/nul%00.html", "/a//b.html", "/..%2Fup.html?__sh=1"})
        site.page(target, "<a href=\"/never.html\">x</a>");
    test_support::TempDir tmp;
    // The dist folder lies three levels deep so that a page written two levels up, at
    // "site/escape.html", would still fall inside the temporary folder and be found by the scan at
    // the end.
    const fs::path dist = tmp / "site/__vantle/dist";
    fs::create_directories(dist);
    base::async::Runtime rt(small_runtime());

    auto report = crawl(rt, options_for(site, dist));
    ASSERT_TRUE(report) << report.error().display_chain();
    std::vector<std::string> errors;
    for (const auto& item : report->failed) {
        EXPECT_EQ(item.status, 400);
        errors.push_back(item.error);
    }
    std::sort(errors.begin(), errors.end());
    const std::string digest = base::utils::sha256("up.html");
    std::vector<std::string> expected = {
        "unsafe page path: ../../escape.html",
        "unsafe page path: ../" + digest.substr(0, 2) + "/" + digest.substr(2, 2) + "/up.html",
        "unsafe page path: a//b.html", "unsafe page path: a\\b.html",
        "unsafe page path: nul" + std::string(1, '\0') + ".html"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(report->total_pages, 1u);
    EXPECT_FALSE(has_target(site.targets(), "/never.html"));
    std::vector<fs::path> written;
    // The scan covers the whole temporary folder and not just dist, so a file written anywhere
    // above dist would be found.
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        if (entry.is_regular_file()) written.push_back(entry.path());
    EXPECT_EQ(written, (std::vector<fs::path>{dist / "index.html"}));
}

TEST(SiteExport, LinksPlantedInTheDistFolderAreNeverFollowed) {
    Site site;
    site.page("/", "<a href=\"/planted.html\">p</a>");
    site.page("/planted.html", "fresh");
    site.page("/evil/x.html", "evil");
    test_support::TempDir tmp;
    const fs::path dist = tmp / "dist";
    fs::create_directories(dist);
    tmp.write("outside.html", "keep");
    tmp.mkdir("outside");
    // The link already sits where a page will be written. The writer must replace the link itself;
    // writing through it would change the file outside.
    fs::create_symlink(tmp / "outside.html", dist / "planted.html");
    fs::create_symlink(tmp / "outside", dist / "evil");
    base::async::Runtime rt(small_runtime());

    auto report = crawl(rt, options_for(site, dist));
    ASSERT_TRUE(report) << report.error().display_chain();
    EXPECT_EQ(read_text(tmp / "outside.html"), "keep");
    EXPECT_FALSE(fs::is_symlink(dist / "planted.html"));
    EXPECT_TRUE(read_text(dist / "planted.html").find("fresh") != std::string::npos);

    // A linked folder on the way to a page is handled differently from a linked file: the crawl as
    // a whole ends with an error instead of recording one failed page.
    auto through_link = crawl(rt, options_for(site, dist, 1, {"/evil/x.html"}));
    ASSERT_FALSE(through_link);
    EXPECT_TRUE(through_link.error().display_chain().starts_with("ensure directory ready failed: "))
        << through_link.error().display_chain();
    EXPECT_TRUE(fs::is_empty(tmp / "outside"));
}

TEST(SiteExport, ProgressIsReportedAtTheFirstAndEveryTenthPage) {
    Site site;
    std::string links;
    // 24 linked pages and the root make 25, enough to pass 10 and 20 and to end between two marks.
    for (int i = 1; i < 25; ++i) {
        links += "<a href=\"/p" + std::to_string(i) + ".html\">p</a>";
        site.page("/p" + std::to_string(i) + ".html", "page");
    }
    site.page("/", links);
    struct Case {
        unsigned workers;
        std::string mode_line;
    };
    // A worker count of 0 is treated as 1.
    const Case cases[] = {{0, "export with 1 worker (serial)"},
                          {1, "export with 1 worker (serial)"},
                          {4, "export with 4 parallel workers"}};
    for (const auto& c : cases) {
        auto& log = vpc_test::log_lines();
        log.clear();
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        auto report = crawl(rt, options_for(site, tmp / "dist", c.workers));
        ASSERT_TRUE(report) << report.error().display_chain();
        EXPECT_EQ(report->total_pages, 25u);
        EXPECT_EQ(log.starting_with("vantle_publish_core::export::exporter|INFO|export with"),
                  (std::vector<std::string>{"vantle_publish_core::export::exporter|INFO|" + c.mode_line}));
        // The comparison is exact, so it also shows that no further line is logged for the last
        // page, the 25th.
        EXPECT_EQ(log.starting_with("export_serve|INFO|export progress:"),
                  (std::vector<std::string>{"export_serve|INFO|export progress: 1 pages downloaded",
                                            "export_serve|INFO|export progress: 10 pages downloaded",
                                            "export_serve|INFO|export progress: 20 pages downloaded"}))
            << c.workers;
    }
}

TEST(SiteExport, AProgressCallbackReceivesTheRecordsInsteadOfTheLog) {
    Site site;
    site.page("/", "<a href=\"/gone.html\">g</a><a href=\"/a.html\">a</a>");
    site.page("/a.html", "a");
    for (unsigned workers : {1u, 3u}) {
        auto& log = vpc_test::log_lines();
        log.clear();
        std::mutex mutex;
        std::vector<ExportProgress> seen;
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        SiteExportOptions options = options_for(site, tmp / "dist", workers);
        // The callback may run on a thread of the runtime, hence the lock. The mutex and the list
        // are declared before the runtime and so outlive it.
        options.progress = [&](const ExportProgress& p) {
            std::lock_guard lock(mutex);
            seen.push_back(p);
        };
        auto report = crawl(rt, options);
        ASSERT_TRUE(report) << report.error().display_chain();
        EXPECT_TRUE(log.starting_with("export_serve|INFO|export progress:").empty());
        // Three pages are handled but only two records arrive: one for the first page and a
        // closing one with an empty current address.
        ASSERT_EQ(seen.size(), 2u) << workers;
        EXPECT_EQ(seen[0].current_url, site.url("/"));
        EXPECT_EQ(seen[0].downloaded, 1u);
        // How the remaining pages divide into pending and in flight can depend on the workers, so
        // only the sum is checked.
        EXPECT_EQ(seen[0].total, 1u + seen[0].pending + seen[0].in_flight);
        EXPECT_EQ(seen[1].current_url, "");
        // The failed page is included: the root, "/a.html" and "/gone.html" make three, and the
        // failed field says that one of them did not succeed.
        EXPECT_EQ(seen[1].downloaded, 3u);
        EXPECT_EQ(seen[1].pending, 0u);
        EXPECT_EQ(seen[1].in_flight, 0u);
        EXPECT_EQ(seen[1].total, 3u);
        EXPECT_EQ(seen[1].failed, 1u);
        EXPECT_EQ(seen[1].last_failed_url, site.url("/gone.html"));
    }
}

// One worker requests its next page while the last one is written: a page that fails is still
// recorded and the crawl goes on, a page linked only from the last page written is still reached,
// and a token fired while a page is written ends the crawl before the next request.
TEST(SiteExport, OneWorkerHandlesFailedPagesLateLinksAndCancellation) {
    Site site;
    // Links are taken last found first: /a.html is the last page of the root's links.
    site.page("/", "<a href=\"/a.html\">a</a><a href=\"/gone.html\">g</a><a href=\"/b.html\">b</a>");
    site.page("/a.html", "<a href=\"/late.html\">late</a>");
    site.page("/b.html", "b");
    site.page("/late.html", "<a href=\"/later.html\">later</a>");
    site.page("/later.html", "later");
    {
        auto& log = vpc_test::log_lines();
        log.clear();
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        auto report = crawl(rt, options_for(site, tmp / "dist", 1));
        ASSERT_TRUE(report) << report.error().display_chain();
        // The index, a, b, late and later pages. The last two are found only when the queue has
        // otherwise run dry, so an exporter that stopped at the first empty queue would miss them.
        EXPECT_EQ(report->total_pages, 5u);
        ASSERT_EQ(report->failed.size(), 1u);
        EXPECT_EQ(report->failed[0].url, site.url("/gone.html"));
        EXPECT_EQ(report->failed[0].status, 404);
        for (const char* file : {"index.html", "a.html", "b.html", "late.html", "later.html"})
            EXPECT_TRUE(fs::exists(tmp / "dist" / file)) << file;
        EXPECT_FALSE(fs::exists(tmp / "dist/gone.html"));
        // Six lines for five pages, because the failed one is announced too.
        EXPECT_EQ(log.starting_with("vantle_publish_core::export::exporter|DEBUG|download page: ").size(), 6u);
        EXPECT_EQ(log.starting_with("vantle_publish_core::export::exporter|DEBUG|download page: " +
                                    site.url("/later.html") + " (from: " + site.url("/late.html") + ")")
                      .size(),
                  1u);
    }
    {
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        SiteExportOptions options = options_for(site, tmp / "dist", 1);
        base::async::CancelToken token;
        // The options hold a copy of the token, and cancelling the local one must reach the
        // running crawl, so the copies have to share their state.
        options.cancel = token;
        options.progress = [&](const ExportProgress&) { token.cancel(); };
        const std::size_t before = site.targets().size();
        auto report = crawl(rt, options);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().display_chain(), "export cancelled");
        // The callback fires once the root has been handled, and the links found in it must not be
        // requested any more. The root itself has already been written.
        EXPECT_EQ(site.targets().size() - before, 1u);
        EXPECT_TRUE(fs::exists(tmp / "dist/index.html"));
    }
}

TEST(SiteExport, ARefusedConnectionEndsTheCrawlInBothModes) {
    for (unsigned workers : {1u, 4u}) {
        // Nothing answers at this port. Unlike a 404 or 500 reply, which is recorded for its page,
        // a failed connection ends the crawl with an error.
        RefusingPort port;
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        auto report = crawl(rt, options_at(port.origin(), tmp / "dist", workers));
        ASSERT_FALSE(report) << workers;
        EXPECT_TRUE(report.error().display_chain().starts_with("http request failed: GET " + port.origin() + "/"))
            << report.error().display_chain();
    }
}

TEST(SiteExport, AFiredCancelTokenEndsTheCrawlBeforeTheNextPage) {
    for (unsigned workers : {1u, 4u}) {
        Site site;
        site.page("/", "home");
        test_support::TempDir tmp;
        base::async::Runtime rt(small_runtime());
        SiteExportOptions options = options_for(site, tmp / "dist", workers);
        base::async::CancelToken token;
        // Cancelled before the crawl starts, so even the entry page must not be requested,
        // whatever the number of workers.
        token.cancel();
        options.cancel = token;
        auto report = crawl(rt, options);
        ASSERT_FALSE(report) << workers;
        EXPECT_EQ(report.error().display_chain(), "export cancelled");
        EXPECT_TRUE(site.targets().empty());
    }
}

// The files beside an export's pages: the alias map of the post index, the nginx maps,
// vercel.json and publish_map.json, written from small queues, indexes and configurations.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/url/url.hpp"
#include "export/rule_files.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace export_rule_files_test {

namespace fs = std::filesystem;
using vantle_publish::export_::AliasMap;
using vantle_publish::export_::RuleFileSwitches;
using vantle_publish::export_::url_alias_map_from_snapshot;
using vantle_publish::export_::write_rule_files;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish_core::config::ProjectConfig;
using vantle_publish_core::config::RedirectItem;
using vantle_publish_core::export_::link_meta::LinkMeta;
using vantle_publish_core::export_::url_queue::UrlQueue;
using vantle_publish_core::memory_index::snapshot::IndexSnapshot;
using vantle_publish_core::memory_index::url_map::UrlMap;

// Put in front of each target to make the full URLs the queue holds. Pages are marked as fetched
// by hand, so the tests start no server there.
const std::string kOrigin = "http://127.0.0.1:9000";

// A queue that fetched these pages (target, page id).
UrlQueue fetched(const std::vector<std::pair<std::string, std::string>>& pages) {
    UrlQueue queue = UrlQueue::create({"/"}, kOrigin, "", {}).value();
    for (const auto& [target, id] : pages)
        queue.mark_downloaded(
            kOrigin + target,
            LinkMeta::try_from_url(base::url::Url::parse(kOrigin + target).value(), id, "T", "post.html").value());
    return queue;
}

// A page with an id gives one redirect rule of each kind; a scattered page one rewrite of each.
UrlQueue queue_with_rules() {
    // The second page's name ends in its own id, which gives the redirect; the third, fetched with
    // a query, gives a rewrite whose source is the bare path /d/a.html. The front page adds no
    // rule.
    return fetched({{"/", ""}, {"/p/hello-0123456789abcdef.html", "0123456789abcdef"}, {"/d/a.html?__sh=1", ""}});
}

// One scratch workspace per test, with a runtime over it and a dist folder made up front. Members
// are built in declared order, so dir must stay above dist, whose initialiser calls dir.mkdir.
struct Site {
    test_support::TempDir dir;
    std::shared_ptr<PublishRuntime> runtime;
    fs::path dist;

    Site() : dist(dir.mkdir("dist")) {
        // The log record is shared between tests, so it is emptied before the runtime is made; a
        // later exact comparison then sees lines of this test alone.
        vpc_test::log_lines().clear();
        vantle_publish::serve::ServeArgs args;
        args.work_dir = dir.str();
        runtime = PublishRuntime::from_filesystem(args).value();
    }
    // URL -> path pairs of the index, the own URL of each path first.
    void urls(const std::vector<std::pair<std::string, std::string>>& own,
              const std::vector<std::pair<std::string, std::string>>& aliases) const {
        // insert gives a path its own URL, while writing to by_url adds just the URL to path
        // direction. The second kind of entry therefore becomes an alias: after own /a.html and
        // alias /old/a.html, both lead to /a.md, whose own URL is still /a.html.
        runtime->index()->mutate([&](IndexSnapshot& s) {
            for (const auto& [url, path] : own) s.url_map.insert(url, path);
            for (const auto& [url, path] : aliases) s.url_map.by_url.insert_or_assign(url, path);
        });
    }
    // The config is built afresh, so all but the redirects stands at its defaults. No list at all
    // (nullopt) is a different input from an empty one.
    void redirects(std::optional<std::vector<RedirectItem>> items) const {
        ProjectConfig project;
        project.redirects = std::move(items);
        runtime->engine()->set_project_config(std::move(project));
    }
    // The queue and the folder are passed in, but the index and the project's redirects reach the
    // writer through the runtime, so urls() and redirects() must run before this.
    base::Result<void> write(RuleFileSwitches on, const UrlQueue& queue) const {
        return write_rule_files(on, dist, queue, *runtime);
    }
    std::string read(const std::string& name) const { return test_support::TempDir::slurp(dist / name); }
    // Directory order is unspecified, hence the sort. Folders are listed too, which the failed
    // write test relies on.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dist)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Text after the last newline counts as a line, even when empty: "a\nb" gives two lines and "a\n"
// gives "a" and "". Empty text gives none. A line count thus also shows whether a file ends in a
// newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

constexpr RuleFileSwitches kAllOn{.nginx_map = true, .vercel = true, .publish_map = true};

// URLs that are a post's own do not appear in the result. An alias whose path has no own URL maps
// to the path itself, so /gone.html gives /gone.md instead of being dropped.
TEST(ExportAliasMap, AliasesPointAtTheirPostsOwnUrl) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> own;
        std::vector<std::pair<std::string, std::string>> aliases;
        AliasMap expected;
    } cases[] = {
        {"no aliases", {{"/a.html", "/a.md"}, {"/b.html", "/b.md"}}, {}, {}},
        {"one alias", {{"/a.html", "/a.md"}}, {{"/old/a.html", "/a.md"}}, {{"/old/a.html", "/a.html"}}},
        {"a path without an own URL",
         {{"/a.html", "/a.md"}},
         {{"/gone.html", "/gone.md"}},
         {{"/gone.html", "/gone.md"}}},
    };
    for (const auto& c : cases) {
        UrlMap urls;
        for (const auto& [url, path] : c.own) urls.insert(url, path);
        for (const auto& [url, path] : c.aliases) urls.by_url.insert_or_assign(url, path);
        EXPECT_EQ(url_alias_map_from_snapshot(urls), c.expected) << c.what;
    }
}

TEST(ExportRuleFiles, NothingToMapGivesEmptyMapsAndEmptyLists) {
    Site site;
    site.urls({{"/a.html", "/a.md"}}, {});
    site.redirects(std::nullopt);
    // Neither page has an id or a query, so the queue adds no rules and only publish_map.json has
    // entries.
    ASSERT_TRUE(site.write(kAllOn, fetched({{"/", ""}, {"/a.html", ""}})));
    EXPECT_EQ(site.files(), (std::vector<std::string>{"nginx_redirect_url_map.conf", "nginx_rewrite_url_map.conf",
                                                      "publish_map.json", "vercel.json"}));
    // A map without rules is still written, as an empty file.
    EXPECT_EQ(site.read("nginx_redirect_url_map.conf"), "");
    EXPECT_EQ(site.read("nginx_rewrite_url_map.conf"), "");
    EXPECT_EQ(site.read("vercel.json"), "{\n  \"redirects\": [],\n  \"rewrites\": []\n}");
    EXPECT_EQ(site.read("publish_map.json"),
              "[\n  {\n    \"id\": \"\",\n    \"url_path\": \"/\",\n    \"query_pairs\": {},\n    \"title\": \"T\",\n"
              "    \"template_path\": \"post.html\"\n  },\n  {\n    \"id\": \"\",\n    \"url_path\": \"/a.html\",\n"
              "    \"query_pairs\": {},\n    \"title\": \"T\",\n    \"template_path\": \"post.html\"\n  }\n]");
    // The order of these lines is the order of writing: both nginx maps, vercel.json, then the
    // page map.
    const auto logged = vpc_test::log_lines().starting_with("vantle_publish::export|INFO|export ");
    EXPECT_EQ(logged,
              (std::vector<std::string>{
                  "vantle_publish::export|INFO|export nginx url redirect map to: " +
                      (site.dist / "nginx_redirect_url_map.conf").string(),
                  "vantle_publish::export|INFO|export nginx rewrite url map to: " +
                      (site.dist / "nginx_rewrite_url_map.conf").string(),
                  "vantle_publish::export|INFO|export vercel url map to: " + (site.dist / "vercel.json").string(),
                  "vantle_publish::export|INFO|export publish map to: " + (site.dist / "publish_map.json").string(),
              }));
}

TEST(ExportRuleFiles, RedirectMapJoinsAliasesQueueRulesAndProjectRedirectsInThatOrder) {
    Site site;
    site.urls({{"/a.html", "/a.md"}, {"/b.html", "/b.md"}},
              {{"/old/a.html", "/a.md"}, {"/old/b.html", "/b.md"}, {"/older/a.html", "/a.md"}});
    site.redirects(std::vector<RedirectItem>{{"/from-1", "/to-1", true}, {"/from-2", "/to-2", std::nullopt}});
    ASSERT_TRUE(site.write({.nginx_map = true}, queue_with_rules()));

    const auto lines = lines_of(site.read("nginx_redirect_url_map.conf"));
    ASSERT_EQ(lines.size(), 6u);
    // The order of the aliases among themselves is left open, so the first three lines are sorted
    // before comparing; the lines after them are checked by position.
    std::vector<std::string> aliases(lines.begin(), lines.begin() + 3);
    std::sort(aliases.begin(), aliases.end());
    EXPECT_EQ(aliases,
              (std::vector<std::string>{"/old/a.html\t/a.html;", "/old/b.html\t/b.html;", "/older/a.html\t/a.html;"}));
    // The leading ~ marks a regular expression in an nginx map: a path such as
    // /old-0123456789abcdef.html goes to the page's present URL, whatever stands before the id.
    EXPECT_EQ(lines[3], "~^/.+-0123456789abcdef\\.html$\t/p/hello-0123456789abcdef.html;");
    EXPECT_EQ(lines[4], "/from-1\t/to-1;");
    EXPECT_EQ(lines[5], "/from-2\t/to-2;");
    // The stored name is asked of a second queue built from the same pages, so the test holds as
    // long as equal queues choose equal names.
    const std::string stored = queue_with_rules().get_vercel_rewrite_url_map().at("/d/a.html");
    EXPECT_EQ(site.read("nginx_rewrite_url_map.conf"), "/d/a.html\t" + stored + ";");
    EXPECT_EQ(site.files(), (std::vector<std::string>{"nginx_redirect_url_map.conf", "nginx_rewrite_url_map.conf"}));
}

TEST(ExportRuleFiles, VercelRedirectsKeepTheProjectsPermanentOrLeaveItOut) {
    Site site;
    site.urls({{"/a.html", "/a.md"}}, {{"/old/a.html", "/a.md"}});
    site.redirects(std::vector<RedirectItem>{{"/x", "/y", std::nullopt}, {"/p", "/q", false}});
    ASSERT_TRUE(site.write({.vercel = true}, queue_with_rules()));
    const std::string stored = queue_with_rules().get_vercel_rewrite_url_map().at("/d/a.html");
    // Aliases come out as not permanent and id rules as permanent, while a project redirect
    // without the setting has no such key. The lookahead (?!p/hello) keeps the id rule from
    // matching its own destination, which would redirect the page to itself.
    EXPECT_EQ(site.read("vercel.json"),
              "{\n  \"redirects\": [\n"
              "    {\n      \"source\": \"/old/a.html\",\n      \"destination\": \"/a.html\",\n      \"permanent\": "
              "false\n    },\n"
              "    {\n      \"source\": \"/:path((?!p/hello).+)-0123456789abcdef.html\",\n"
              "      \"destination\": \"/p/hello-0123456789abcdef.html\",\n      \"permanent\": true\n    },\n"
              "    {\n      \"source\": \"/x\",\n      \"destination\": \"/y\"\n    },\n"
              "    {\n      \"source\": \"/p\",\n      \"destination\": \"/q\",\n      \"permanent\": false\n    }\n"
              "  ],\n  \"rewrites\": [\n"
              "    {\n      \"source\": \"/d/a.html\",\n      \"destination\": \"" +
                  stored + "\"\n    }\n  ]\n}");
    EXPECT_EQ(site.files(), (std::vector<std::string>{"vercel.json"}));
}

TEST(ExportRuleFiles, OnlyThePageMapWhenOnlyItIsOn) {
    Site site;
    site.urls({{"/a.html", "/a.md"}}, {{"/old/a.html", "/a.md"}});
    ASSERT_TRUE(site.write({.publish_map = true}, queue_with_rules()));
    EXPECT_EQ(site.files(), (std::vector<std::string>{"publish_map.json"}));
    // With no switch on, the call succeeds, adds nothing and leaves the file of the earlier run in
    // place.
    EXPECT_TRUE(site.write({}, queue_with_rules()));
    EXPECT_EQ(site.files(), (std::vector<std::string>{"publish_map.json"}));
}

TEST(ExportRuleFiles, AFailedWriteEndsTheRunAndKeepsTheFilesBeforeIt) {
    Site site;
    // A folder with a child stands where vercel.json should go, so it can be neither opened as a
    // file nor removed as an empty folder.
    site.dir.mkdir("dist/vercel.json/taken");
    auto written = site.write(kAllOn, queue_with_rules());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "write vercel url rewrite failed");
    // The vercel.json listed here is that folder. publish_map.json is absent because its turn
    // comes after the failing write.
    EXPECT_EQ(site.files(),
              (std::vector<std::string>{"nginx_redirect_url_map.conf", "nginx_rewrite_url_map.conf", "vercel.json"}));
    EXPECT_TRUE(fs::is_directory(site.dist / "vercel.json"));
}

}  // namespace export_rule_files_test

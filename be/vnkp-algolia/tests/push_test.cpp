/*
 * Runs whole pushes of an exported site against a local HTTP server and checks the requests, the
 * returned summary, the failure cache and the logs. A test writes pages under the dist folder, may
 * set `reply` to change the server's answers, builds a config with section() and hands it to
 * push() or pushed(), which block until the push has ended. The server's request list grows over
 * the pushes of one test, while the log record is shared by the whole program and cleared for each
 * fixture test. The last tests follow credentials through echoed answers and call the redaction
 * directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api.hpp"
#include "base/async/runtime.hpp"
#include "base/http/test_server.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "base/utils/utils.hpp"
#include "config.hpp"
#include "log_record.hpp"
#include "redact.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "vnkp_algolia/config.hpp"

namespace {

using base::http::Request;
using base::http::TestReply;
using vnkp_algolia::config::PushSummary;

// Distinctive enough that finding it in a log line, an error or the cache file can only mean the
// key got there.
constexpr const char* kKey = "secret-admin-key-4711";

std::string article(const std::string& title, const std::string& text) {
    return "<html><head><title>" + title + "</title></head><body><article class=\"markdown-body\">" + text +
           "</article></body></html>";
}

// Paragraph i is 900 copies of the i-th letter, so the first character of a record's content tells
// which paragraph it came from. The tests rely on one record per paragraph: long_article(3) gives
// three, starting with a, b and c. Past 26 children the characters are no longer letters.
std::string long_article(std::size_t children) {
    std::string text;
    for (std::size_t i = 0; i < children; ++i) text += "<p>" + std::string(900, 'a' + static_cast<char>(i)) + "</p>";
    return article("Long", text);
}

// The search service's stand-in: answers the reset calls with 200 and posts with 201 unless
// `reply` says otherwise, and records every request.
class AlgoliaPush : public testing::Test {
protected:
    // The log record outlives the fixture, so lines of an earlier test have to go first. The
    // server must be running before the base URL variable can be set, as its address is known only
    // then.
    void SetUp() override {
        algolia_test::LogRecord::get().clear();
        auto server = base::http::TestServer::start([this](const Request& r) { return answer(r); });
        ASSERT_TRUE(server) << server.error().display_chain();
        server_ = std::move(*server);
        base_url_.emplace(vnkp_algolia::api::kBaseUrlVariable, server_->url(""));
    }

    // Asks `reply` first; a nullopt from it falls through to the default, so a test needs to
    // describe only the calls it wants to change.
    TestReply answer(const Request& r) {
        if (reply) {
            if (auto chosen = reply(r)) return *chosen;
        }
        // The two kinds of call expect different codes: the reset calls count as done on 200, a
        // record post on 201. A POST to /1/indexes/idx therefore gets 201, while POSTs to its
        // /clear and /deleteByQuery and the PUT to /settings get 200.
        const bool post_doc = r.head.method == "POST" && r.head.path().find("/clear") == std::string_view::npos &&
                              r.head.path().find("/deleteByQuery") == std::string_view::npos;
        return TestReply{.status = post_doc ? 201u : 200u, .body = R"({"taskID":1})"};
    }

    // `fields` goes after the defaults, so a key given there again, such as url_base, takes the
    // place of the default one when the config is parsed.
    std::string section(const std::string& fields) const {
        return R"({"algolia":{"push_on_export":true,"app_id":"APP1","admin_key":")" + std::string(kKey) +
               R"(","index_name":"idx","url_base":"https://site.test/docs/")" + (fields.empty() ? "" : ",") + fields +
               "}}";
    }

    // Blocks the test thread until the push task has ended, so requests, logs and cache can be
    // checked right after it. The result has three outcomes: an error when the push broke off,
    // nullopt when it was skipped, and a summary when it ran to the end, even with failed pages.
    base::Result<std::optional<PushSummary>> push(const std::string& site_config) {
        auto value = base::json::parse(site_config);
        EXPECT_TRUE(value.has_value()) << site_config;
        return runtime_
            .spawn(vnkp_algolia::config::try_push_dist_after_export(runtime_, *value, dist().string(), cache_path()))
            .join()
            .value();
    }

    // For pushes that must run to the end. An error or a skipped push is reported as a test
    // failure and yields an empty summary, so the caller can go on. The error is read only when
    // the first check fails, as gtest evaluates the streamed text just then.
    PushSummary pushed(const std::string& site_config) {
        auto result = push(site_config);
        EXPECT_TRUE(result.has_value()) << result.error().display_chain();
        EXPECT_TRUE(result && result->has_value());
        return result && *result ? **result : PushSummary{};
    }

    std::filesystem::path dist() const { return dir_ / "__vantle/dist"; }
    std::string cache_path() const { return (dir_ / "__vantle/cache/algolia-push-failed.json").string(); }
    void page(const std::string& rel, const std::string& html) const { dir_.write("__vantle/dist/" + rel, html); }
    std::vector<Request> requests() const { return server_->requests(); }
    // Compares the whole target, so the reset calls, whose paths continue after the index name,
    // drop out. It works for the index name idx alone, and posts of earlier pushes in the same
    // test are included.
    std::vector<Request> posts() const {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.head.target == "/1/indexes/idx") out.push_back(r);
        return out;
    }
    // One link per record, so a page of three records appears three times. Sorted, because the
    // order in which different pages are posted is not fixed.
    std::vector<std::string> linked_pages() const {
        std::vector<std::string> out;
        for (const auto& r : posts()) out.push_back(base::json::parse(r.body)->find("link")->as_string());
        std::ranges::sort(out);
        return out;
    }
    base::json::Value cache() const { return *base::json::parse(dir_.read("__vantle/cache/algolia-push-failed.json")); }

    // Set or changed between pushes, while no request is running. As the first member it is
    // destroyed last, after the server whose handler calls it.
    std::function<std::optional<TestReply>(const Request&)> reply;
    test_support::TempDir dir_;
    // Unsets the key variable for the test, so that a key in the developer's environment can't
    // stand in for a missing admin_key; SkippedPushes depends on this.
    test_support::EnvVar no_env_key_{vnkp_algolia::config::kAdminKeyVariable, nullptr};
    std::unique_ptr<base::http::TestServer> server_;
    // Optional because its value, the server's address, exists only once SetUp has started the
    // server.
    std::optional<test_support::EnvVar> base_url_;
    // Page tasks run on the blocking pool, so four threads let several pages be pushed, and fail,
    // at the same time. As the last member the runtime is destroyed first, before the server and
    // the folder its tasks use.
    base::async::Runtime runtime_{base::async::RuntimeOptions{.io_threads = 2, .blocking_threads = 4}};
};

// No page is written here, so each push sends exactly the two reset requests.
TEST_F(AlgoliaPush, ResetClearsAllOrTheScopedRecordsThenWritesTheSettings) {
    struct Case {
        std::string fields;
        std::string first_target;
        std::string first_body;
    };
    // Without a scope the whole index is cleared. With a site or a channel the records are deleted
    // by filter, the two joined with AND, so records of other sites or channels in the same index
    // stay.
    const std::vector<Case> cases = {
        {"", "/1/indexes/idx/clear", ""},
        {R"("site":"S")", "/1/indexes/idx/deleteByQuery", R"({"filters":"site:S"})"},
        {R"("channel":"C")", "/1/indexes/idx/deleteByQuery", R"({"filters":"channel:C"})"},
        {R"("site":"S","channel":"C")", "/1/indexes/idx/deleteByQuery", R"({"filters":"site:S AND channel:C"})"},
    };
    // The server's list keeps the requests of earlier cases; `seen` marks where the current case
    // starts, so the third case looks at requests 4 and 5.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        pushed(section(c.fields));
        auto all = requests();
        ASSERT_EQ(all.size(), seen + 2) << c.fields;
        const Request& first = all[seen];
        const Request& settings = all[seen + 1];
        seen = all.size();
        EXPECT_EQ(first.head.method, "POST");
        EXPECT_EQ(first.head.target, c.first_target);
        EXPECT_EQ(first.body, c.first_body);
        EXPECT_EQ(settings.head.method, "PUT");
        EXPECT_EQ(settings.head.target, "/1/indexes/idx/settings");
        for (const Request* r : {&first, &settings}) {
            EXPECT_EQ(r->head.headers.get("X-Algolia-Application-Id"), "APP1");
            EXPECT_EQ(r->head.headers.get("X-Algolia-API-Key"), kKey);
        }
        // The clear call has no body, so a content type is expected just for the filter.
        if (!c.first_body.empty()) {
            EXPECT_EQ(first.head.headers.get("Content-Type"), "application/json");
        }
    }
}

// Two pushes of two requests each put the settings at positions 1 and 3. EN-us is cut to en, pt_BR
// becomes pt-br, and the number 5 and "_x" are dropped. Without languages both lists are still
// sent, empty. Comparing whole bodies also fixes the order of the keys.
TEST_F(AlgoliaPush, SettingsBodyByteForByte) {
    pushed(section(R"j("languages":["EN-us","pt_BR",5,"_x"])j"));
    pushed(section(""));
    auto all = requests();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].body,
              R"j({"attributeForDistinct":"link","attributesForFaceting":["filterOnly(channel)","filterOnly(site)"],)j"
              R"j("attributesToSnippet":["content:30","title:100"],"distinct":true,"indexLanguages":["en","pt-br"],)j"
              R"j("queryLanguages":["en","pt-br"],"searchableAttributes":["unordered(title)","unordered(content)"],)j"
              R"j("separatorsToIndex":"-, _"})j");
    EXPECT_EQ(all[3].body,
              R"j({"attributeForDistinct":"link","attributesForFaceting":["filterOnly(channel)","filterOnly(site)"],)j"
              R"j("attributesToSnippet":["content:30","title:100"],"distinct":true,"indexLanguages":[],)j"
              R"j("queryLanguages":[],"searchableAttributes":["unordered(title)","unordered(content)"],)j"
              R"j("separatorsToIndex":"-, _"})j");
    EXPECT_EQ(all[1].head.headers.get("Content-Type"), "application/json");
}

TEST_F(AlgoliaPush, ResetAnswersOtherThan200FailThePushBeforeAnyPage) {
    page("index.html", article("Home", "hello"));
    struct Case {
        std::string fields;
        std::string failing_path;
        unsigned status;
        std::string error;
    };
    // 201 and 204 are failures here although they are success codes in HTTP: a reset call has to
    // answer exactly 200. The answer's body ends the message, so with 204, which carries none, the
    // text stops after the colon and space.
    const std::vector<Case> cases = {
        {"", "/1/indexes/idx/clear", 201, "failed to clear index idx: no"},
        {"", "/1/indexes/idx/clear", 204, "failed to clear index idx: "},
        {R"("site":"S")", "/1/indexes/idx/deleteByQuery", 201, "failed to deleteByQuery index idx: no"},
        {"", "/1/indexes/idx/settings", 204, "failed to set index settings for idx: "},
        {"", "/1/indexes/idx/settings", 500, "failed to set index settings for idx: no"},
    };
    for (const auto& c : cases) {
        // Holds a reference to the loop's case, which is fine as the push ends within the same
        // round and the next round sets a new reply.
        reply = [&c](const Request& r) -> std::optional<TestReply> {
            if (r.head.target != c.failing_path) return std::nullopt;
            return TestReply{.status = c.status, .body = c.status == 204 ? "" : "no"};
        };
        auto result = push(section(c.fields));
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error().display_chain(), c.error);
    }
    // Covers all five pushes: the page in the dist folder was not posted once, and a failed reset
    // writes no cache entry, since entries belong to pages.
    EXPECT_TRUE(posts().empty());
    EXPECT_FALSE(std::filesystem::exists(cache_path()));
}

TEST_F(AlgoliaPush, NoAnswerNamesTheCall) {
    // Nothing listens on port 1 of the loopback address.
    test_support::EnvVar refused(vnkp_algolia::api::kBaseUrlVariable, "http://127.0.0.1:1");
    auto result = push(section(""));
    ASSERT_FALSE(result);
    // message() gives just the outermost context, which names the call and the index; the
    // connection error lies deeper in the chain.
    EXPECT_EQ(result.error().message(), "clear index: idx");
    // Searches the full chain, because an inner cause could quote the request together with its
    // headers.
    EXPECT_EQ(result.error().display_chain().find(kKey), std::string::npos);
}

// The .htm file is not a page, so five of the six files count, and their records add up to 1 + 1 +
// 1 + 1 + 3 = 7. In the links a nested index.html is shortened to its folder, while the one at the
// root keeps its name. The folders 3f/a9 are left out, so posts/3f/a9/c/index.html becomes
// posts/c/.
TEST_F(AlgoliaPush, PagesBecomeRecordsWithLinksAndIds) {
    page("index.html", article("Home", "hello"));
    page("posts/a/index.html", article("A", "text of a"));
    page("posts/b.html", article("B", "text of b"));
    page("posts/3f/a9/c/index.html", article("C", "c"));
    page("posts/readme.htm", article("X", "x"));
    page("long/index.html", long_article(3));
    auto summary = pushed(section(R"("site":"S","channel":"C")"));
    EXPECT_EQ(summary.pages_ok, 5u);
    EXPECT_EQ(summary.pages_failed, 0u);
    EXPECT_EQ(summary.chunks, 7u);
    EXPECT_EQ(linked_pages(),
              (std::vector<std::string>{"https://site.test/docs/index.html", "https://site.test/docs/long/",
                                        "https://site.test/docs/long/", "https://site.test/docs/long/",
                                        "https://site.test/docs/posts/a/", "https://site.test/docs/posts/b.html",
                                        "https://site.test/docs/posts/c/"}));
    for (const auto& r : posts()) {
        EXPECT_EQ(r.head.method, "POST");
        EXPECT_EQ(r.head.headers.get("X-Algolia-API-Key"), kKey);
        auto doc = base::json::parse(r.body);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(doc->is_object());
        std::vector<std::string> keys;
        for (const auto& [key, value] : doc->as_object()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"channel", "content", "link", "objectID", "site", "title"}));
        // The parsed object lists its keys sorted, so the order in which they were written shows
        // only in the raw text: link comes first there.
        EXPECT_EQ(r.body.substr(0, 8), R"({"link":)");
        EXPECT_EQ(doc->find("site")->as_string(), "S");
        EXPECT_EQ(doc->find("channel")->as_string(), "C");
    }
    // The records of the long page are posted in chunk order with their ids.
    std::vector<std::string> long_ids;
    for (const auto& r : posts()) {
        auto doc = base::json::parse(r.body);
        if (doc->find("link")->as_string() == "https://site.test/docs/long/")
            long_ids.push_back(doc->find("objectID")->as_string());
    }
    // An id is the MD5 of the link, a hyphen and the chunk number from 0. It doesn't depend on the
    // content, so pushing a page again gives the same ids.
    EXPECT_EQ(long_ids, (std::vector<std::string>{base::utils::md5("https://site.test/docs/long/-0"),
                                                  base::utils::md5("https://site.test/docs/long/-1"),
                                                  base::utils::md5("https://site.test/docs/long/-2")}));
    EXPECT_FALSE(std::filesystem::exists(cache_path()));
    // Five pages are too few for a line between start and end, as those come every hundred pages.
    // The timing line is searched for over all targets and only up to its varying elapsed time.
    auto progress = algolia_test::LogRecord::get().messages("export_serve");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], "Algolia push: 5 pages to index idx");
    EXPECT_EQ(progress[1], "Algolia push done: 7 records sent, 0 pages failed");
    EXPECT_TRUE(algolia_test::LogRecord::get().mentions("Page success: 5, failed: 0, Chunks: 7, elapse time: "));
}

TEST_F(AlgoliaPush, UrlBaseWithAndWithoutTrailingSlash) {
    page("a/index.html", article("A", "a"));
    pushed(section(R"("url_base":"https://site.test/docs")"));
    EXPECT_EQ(linked_pages(), (std::vector<std::string>{"https://site.test/a/"}));
    pushed(section(R"("url_base":"https://site.test/docs/")"));
    EXPECT_EQ(linked_pages(), (std::vector<std::string>{"https://site.test/a/", "https://site.test/docs/a/"}));
}

TEST_F(AlgoliaPush, HostileIndexNameStaysOnePathSegment) {
    page("index.html", article("Home", "hello"));
    pushed(R"({"algolia":{"push_on_export":true,"app_id":"APP1","admin_key":"k","index_name":"a/../../1/keys",)"
           R"("url_base":"https://site.test/"}})");
    auto all = requests();
    ASSERT_EQ(all.size(), 3u);
    // Slashes and dots are both percent-encoded. With plain ones, resolving the dot segments would
    // turn /1/indexes/a/../../1/keys into /1/1/keys, a different call made with the admin key.
    const std::string segment = "/1/indexes/a%2F%2E%2E%2F%2E%2E%2F1%2Fkeys";
    EXPECT_EQ(all[0].head.target, segment + "/clear");
    EXPECT_EQ(all[1].head.target, segment + "/settings");
    EXPECT_EQ(all[2].head.target, segment);
}

TEST_F(AlgoliaPush, EveryRequestReachesTheStandIn) {
    for (int i = 0; i < 25; ++i) page("p" + std::to_string(i) + "/index.html", article("P", "x"));
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_ok, 25u);
    // 25 records plus the clear and the settings call.
    EXPECT_EQ(requests().size(), 27u);
    EXPECT_EQ(posts().size(), 25u);
    // Without the variable the requests would go to the write host of the application id.
    test_support::EnvVar unset(vnkp_algolia::api::kBaseUrlVariable, nullptr);
    // Asks for the endpoint without sending anything. The application id becomes the first label
    // of the host name, which is why a push accepts just ASCII letters and digits in it.
    EXPECT_EQ(vnkp_algolia::api::endpoint({"APP1", "k"}).base_url, "https://APP1.algolia.net");
}

TEST_F(AlgoliaPush, FailingRecordsFailTheirPageAndAreCached) {
    page("index.html", article("Home", "hello"));
    page("posts/a/index.html", long_article(2));
    page("posts/b/index.html", article("B", "b"));
    // The second record of posts/a/ and the record of posts/b/ are answered with 200.
    reply = [](const Request& r) -> std::optional<TestReply> {
        if (r.head.target != "/1/indexes/idx") return std::nullopt;
        auto doc = base::json::parse(r.body);
        const std::string link = doc->find("link")->as_string();
        if (link == "https://site.test/docs/posts/b/" ||
            (link == "https://site.test/docs/posts/a/" && doc->find("content")->as_string()[0] == 'b'))
            return TestReply{.status = 200, .body = "quota"};
        return std::nullopt;
    };
    // One refused record fails its whole page. The first record of posts/a/ was accepted with 201
    // but is missing from `chunks`, which counts records of successful pages only. The server
    // still saw four posts: one for the home page, two for posts/a/ and one for posts/b/.
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_ok, 1u);
    EXPECT_EQ(summary.pages_failed, 2u);
    EXPECT_EQ(summary.chunks, 1u);
    EXPECT_EQ(posts().size(), 4u);

    auto written = cache();
    EXPECT_EQ(written.find("version")->as_u64(), 1u);
    const auto& entries = written.find("entries")->as_array();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> urls;
    for (const auto& e : entries) urls.push_back(e.find("page_url")->as_string());
    // Entries stand in the order in which the failures were recorded, which may differ between
    // runs.
    std::ranges::sort(urls);
    EXPECT_EQ(urls, (std::vector<std::string>{"https://site.test/docs/posts/a/", "https://site.test/docs/posts/b/"}));
    for (const auto& e : entries) {
        const std::string url = e.find("page_url")->as_string();
        // file_path is the link without the base, here posts/a/, and not the path of the
        // index.html on disk.
        const std::string file = url.substr(std::string("https://site.test/docs/").size());
        EXPECT_EQ(e.find("file_path")->as_string(), file);
        // The whole error chain is stored, outermost message first, with the page context in it
        // twice and the server's answer at the end.
        EXPECT_EQ(e.find("error")->as_string(), "push page: " + url + ": push page: " + url +
                                                    ": failed to post doc for page " + url + " to idx: quota");
        // The time itself can't be predicted, so its length and final Z are compared with a sample
        // stamp.
        EXPECT_EQ(e.find("failed_at")->as_string().size(), std::string("2026-01-01T00:00:00.000Z").size());
        EXPECT_TRUE(e.find("failed_at")->as_string().ends_with("Z"));
    }
    const std::string text = dir_.read("__vantle/cache/algolia-push-failed.json");
    // The cache is written with two spaces of indentation and without a final line break.
    EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"page_url\": "));
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(text.find(kKey), std::string::npos);
    EXPECT_EQ(
        algolia_test::LogRecord::get().count("push failed: push page: https://site.test/docs/posts/b/: push page: "
                                             "https://site.test/docs/posts/b/: failed to post doc for page "
                                             "https://site.test/docs/posts/b/ to idx: quota"),
        1u);
    EXPECT_FALSE(algolia_test::LogRecord::get().mentions(kKey));
}

// Four pushes: a fails, b fails, a fails again with another answer, then both succeed. An entry is
// found by its page_url and updated where it stands, so a stays before b and there are still two.
TEST_F(AlgoliaPush, TheSamePageFailingTwiceKeepsOneEntryInItsPlace) {
    page("a/index.html", article("A", "a"));
    page("b/index.html", article("B", "b"));
    std::string answer = "first";
    std::string failing = "https://site.test/docs/a/";
    // Captures `answer` and `failing` by reference, so assigning them between pushes changes the
    // server's behaviour without a new reply.
    reply = [&](const Request& r) -> std::optional<TestReply> {
        if (r.head.target != "/1/indexes/idx") return std::nullopt;
        if (base::json::parse(r.body)->find("link")->as_string() != failing) return std::nullopt;
        return TestReply{.status = 500, .body = answer};
    };
    pushed(section(""));
    failing = "https://site.test/docs/b/";
    pushed(section(""));
    const auto before = cache();
    failing = "https://site.test/docs/a/";
    answer = "second";
    pushed(section(""));
    // A page that succeeds later keeps its entry too.
    failing = "none";
    pushed(section(""));

    const auto after = cache();
    const auto& entries = after.find("entries")->as_array();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].find("page_url")->as_string(), "https://site.test/docs/a/");
    EXPECT_TRUE(entries[0].find("error")->as_string().ends_with("to idx: second"));
    // Stamps of one fixed width sort as text in time order. Equality is allowed because both
    // failures may fall into the same millisecond.
    EXPECT_GE(entries[0].find("failed_at")->as_string(),
              before.find("entries")->as_array()[0].find("failed_at")->as_string());
    EXPECT_EQ(entries[1].find("page_url")->as_string(), "https://site.test/docs/b/");
    // Compares the complete entry, its time included: updating a must leave b untouched.
    EXPECT_EQ(entries[1], before.find("entries")->as_array()[1]);
}

TEST_F(AlgoliaPush, CacheFileOfWhiteSpaceIsReplacedAnInvalidOneIsKept) {
    page("a/index.html", article("A", "a"));
    page("b/index.html", article("B", "b"));
    reply = [](const Request& r) -> std::optional<TestReply> {
        if (r.head.target != "/1/indexes/idx") return std::nullopt;
        return TestReply{.status = 400, .body = "bad"};
    };
    // A file of white space counts as an empty cache, so the first failure may write over it.
    dir_.write("__vantle/cache/algolia-push-failed.json", " \n\t ");
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_failed, 2u);
    EXPECT_EQ(cache().find("entries")->as_array().size(), 2u);

    // Broken JSON, a missing entries list and an entry without its fields each make the cache
    // unreadable. Recording then gives up and leaves the file byte for byte as it was, while the
    // push still counts both pages as failed.
    for (const std::string invalid :
         {"{not json", R"({"version":1})", R"({"version":1,"entries":[{"page_url":"x"}]})"}) {
        algolia_test::LogRecord::get().clear();
        dir_.write("__vantle/cache/algolia-push-failed.json", invalid);
        summary = pushed(section(""));
        EXPECT_EQ(summary.pages_failed, 2u);
        EXPECT_EQ(dir_.read("__vantle/cache/algolia-push-failed.json"), invalid);
        std::size_t logged = 0;
        for (const auto& e : algolia_test::LogRecord::get().events()) {
            // One line is expected for each of the two failing pages. The text after the cache
            // path is left open, as the parse error differs between the three contents.
            logged += e.message.starts_with("failed to record algolia push failure for https://site.test/docs/") &&
                      e.message.find(": parse algolia push failed cache: " + cache_path() + ": ") != std::string::npos;
        }
        EXPECT_EQ(logged, 2u) << invalid;
    }
}

// Each failure reads the file, adds its entry and writes the file back. If two of these
// overlapped, the later write would drop the other's entry and fewer than 40 would remain.
TEST_F(AlgoliaPush, PagesFailingTogetherEachKeepTheirEntry) {
    for (int i = 0; i < 40; ++i) page("p" + std::to_string(i) + "/index.html", article("P", "x"));
    reply = [](const Request& r) -> std::optional<TestReply> {
        if (r.head.target != "/1/indexes/idx") return std::nullopt;
        return TestReply{.status = 503, .body = "busy"};
    };
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_failed, 40u);
    EXPECT_EQ(cache().find("entries")->as_array().size(), 40u);
}

// A 307 asks the client to repeat the request, method and body included, at the new address, and
// the key travels in an ordinary header that could go along. The second server must therefore see
// no request, and the redirect counts as a failed clear like other answers that aren't 200.
TEST_F(AlgoliaPush, RedirectsAreNotFollowedWithTheKey) {
    auto elsewhere = base::http::TestServer::start([](const Request&) { return TestReply{}; });
    ASSERT_TRUE(elsewhere);
    const std::string target = (*elsewhere)->url("/1/keys");
    reply = [&target](const Request& r) -> std::optional<TestReply> {
        TestReply moved{.status = 307, .body = "moved"};
        moved.headers.set("Location", target);
        return r.head.target == "/1/indexes/idx/clear" ? std::optional<TestReply>(moved) : std::nullopt;
    };
    auto result = push(section(""));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display_chain(), "failed to clear index idx: moved");
    EXPECT_TRUE((*elsewhere)->requests().empty());
}

// The stylesheet makes the dist folder exist without a page in it.
TEST_F(AlgoliaPush, ExportWithoutPagesSendsOnlyTheReset) {
    page("style.css", "body{}");
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_ok, 0u);
    EXPECT_EQ(summary.chunks, 0u);
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(AlgoliaPush, PagesFailingToExtractAreCountedAndTheWalkGoesOn) {
    page("a/index.html", article("A", "a"));
    // The byte 0xff can't occur in UTF-8, so reading this page fails before its text is extracted.
    page("b/index.html", "<p>\xff</p>");
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_ok, 1u);
    EXPECT_EQ(summary.pages_failed, 1u);
    // Copied, not held by reference: the array belongs to the temporary that cache() returns,
    // which is gone after this line.
    const auto entries = cache().find("entries")->as_array();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].find("error")->as_string(),
              "push page: https://site.test/docs/b/: read html: " + (dist() / "b/index.html").string() +
                  ": stream did not contain valid UTF-8");

    // With this body_selector both pages fail, even a/, which was pushed a moment ago. The push
    // still returns a summary, as errors of single pages don't end it.
    auto invalid = push(section(R"("body_selector":[".a"])"));
    ASSERT_TRUE(invalid && *invalid);
    EXPECT_EQ((*invalid)->pages_failed, 2u);
}

TEST_F(AlgoliaPush, LinkedFoldersAreNotWalked) {
    test_support::TempDir outside;
    outside.write("secret/index.html", article("S", "outside"));
    page("a/index.html", article("A", "a"));
    // Needs the dist folder, so a page has to be written first. Following the link would publish
    // files from outside the export.
    std::filesystem::create_symlink(outside / "secret", dist() / "linked");
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_ok, 1u);
    EXPECT_EQ(linked_pages(), (std::vector<std::string>{"https://site.test/docs/a/"}));
}

TEST_F(AlgoliaPush, SkippedPushes) {
    page("a/index.html", article("A", "a"));
    struct Case {
        std::string site_config;
        std::optional<std::string> logged;
    };
    const std::vector<Case> cases = {
        {R"({"title":"x"})", std::nullopt},
        {R"({"algolia":{"push_on_export":false,"index_name":"idx"}})", std::nullopt},
        {R"({"algolia":{"push_on_export":"true","index_name":"idx"}})", std::nullopt},
        {R"({"algolia":{"push_on_export":true,"app_id":"APP1","admin_key":"k"}})",
         "config.algolia.push_on_export but index_name is empty; skip algolia push"},
        {R"({"algolia":{"push_on_export":true,"index_name":"idx","app_id":"APP1","admin_key":"k"}})",
         "config.algolia.push_on_export but url_base is missing; skip algolia push"},
        {R"({"algolia":{"push_on_export":true,"index_name":"idx","url_base":"https://s.test/","app_id":"APP1"}})",
         "config.algolia.push_on_export but admin_key and ALGOLIA_ADMIN_KEY are both empty; skip algolia push"},
        {R"({"algolia":{"push_on_export":true,"index_name":"idx","url_base":"https://s.test/","admin_key":"k"}})",
         "config.algolia.push_on_export but admin_key and ALGOLIA_ADMIN_KEY are both empty; skip algolia push"},
        {R"({"algolia":{"push_on_export":true,"index_name":"idx","url_base":"https://s.test/","admin_key":"k",)"
         R"("app_id":"evil.test/"}})",
         "config.algolia.app_id must be ASCII letters and digits only; skip algolia push"},
    };
    for (const auto& c : cases) {
        algolia_test::LogRecord::get().clear();
        auto result = push(c.site_config);
        ASSERT_TRUE(result) << c.site_config;
        EXPECT_FALSE(result->has_value()) << c.site_config;
        auto logged = algolia_test::LogRecord::get().messages("vnkp_algolia::config");
        // Compares the full list, so an additional line from this target fails the case as well.
        EXPECT_EQ(logged, c.logged ? std::vector<std::string>{*c.logged} : std::vector<std::string>{}) << c.site_config;
    }
    // A skipped push ends before the reset, so the existing records stay in the index.
    EXPECT_TRUE(requests().empty());
}

TEST_F(AlgoliaPush, InvalidUrlBaseEndsThePushAfterTheReset) {
    page("a/index.html", article("A", "a"));
    // A base without scheme and host can't be parsed as a URL. That is noticed after the clear and
    // the settings call, hence two requests and no posted page.
    auto result = push(section(R"("url_base":"/relative/")"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid url_base");
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(AlgoliaPush, ProgressEveryHundredPages) {
    for (int i = 0; i < 250; ++i) page("p" + std::to_string(i) + ".html", article("P", "x"));
    auto summary = pushed(section(""));
    EXPECT_EQ(summary.pages_ok, 250u);
    // Lines come at 100 and 200; the remaining 50 pages are covered by the closing line. The exact
    // list also shows that no step is reported twice or out of order when pages finish side by
    // side.
    EXPECT_EQ(algolia_test::LogRecord::get().messages("export_serve"),
              (std::vector<std::string>{"Algolia push: 250 pages to index idx", "Algolia push: 100 of 250 pages done",
                                        "Algolia push: 200 of 250 pages done",
                                        "Algolia push done: 250 records sent, 0 pages failed"}));
}

}  // namespace

namespace {

// The push isn't configured with this token, so it can't be removed by its value, only by the
// header name in front of it.
constexpr const char* kOtherToken = "bearer-token-0815";

// What a remote that echoes its request answers: the head as lines, one JSON object of the
// headers (with a bearer token the request did not carry) and the body.
std::string echo_of(const Request& r) {
    std::string lines;
    base::json::Object json;
    for (const auto& [name, value] : r.head.headers.entries()) {
        lines += name + ": " + value + "\r\n";
        json.insert_or_assign(name, base::json::Value(value));
    }
    lines += std::string("Authorization: Bearer ") + kOtherToken + "\r\n";
    // Lower case here and capitalised in the header lines above, so the name has to be recognised
    // in both spellings, and in JSON as well as in plain lines.
    json.insert_or_assign("authorization", base::json::Value(std::string("Bearer ") + kOtherToken));
    return lines + "\r\n" + base::json::to_string(base::json::Value(std::move(json))) + "\n" + r.body;
}

}  // namespace

TEST_F(AlgoliaPush, AnEchoingRemoteLeavesNoCredentialInTheLogsOrTheCache) {
    page("a/index.html", article("A", "a"));
    // The reset's answers succeed and are logged whole; the record's fails into the cache.
    for (const unsigned post_status : {201u, 500u}) {
        // Cleared per round, so the second can't pass on lines that the first one logged.
        algolia_test::LogRecord::get().clear();
        reply = [post_status](const Request& r) -> std::optional<TestReply> {
            const bool post = r.head.target == "/1/indexes/idx";
            return TestReply{.status = post ? post_status : 200u, .body = echo_of(r)};
        };
        pushed(section(""));
        // Shows first that the echo did reach the log; otherwise the searches below would also
        // pass on a log without it.
        ASSERT_TRUE(algolia_test::LogRecord::get().mentions("X-Algolia-API-Key: [redacted]")) << post_status;
        for (const char* secret : {kKey, kOtherToken}) {
            EXPECT_FALSE(algolia_test::LogRecord::get().mentions(secret)) << secret;
            // The cache file exists only after the round with 500, as the one with 201 has no
            // failed page.
            if (post_status == 500u) {
                const std::string cached = dir_.read("__vantle/cache/algolia-push-failed.json");
                EXPECT_EQ(cached.find(secret), std::string::npos) << cached;
                EXPECT_NE(cached.find("[redacted]"), std::string::npos) << cached;
            }
        }
    }
}

TEST(AlgoliaRedact, CredentialsInTheirForms) {
    using vnkp_algolia::redact::redact_secrets;
    // The key k3y is replaced wherever it stands, other credentials by their header name in either
    // case, followed by a colon, an equals sign or a JSON quote. The replaced value runs to the
    // line end, so "Bearer abc def" goes as a whole, but stops at the closing quote in JSON and at
    // & in a query. A header name without a value after it stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"key k3y in text", "key [redacted] in text"},
        {"X-Algolia-API-Key: other\r\nx: y", "X-Algolia-API-Key: [redacted]\r\nx: y"},
        {R"({"x-algolia-api-key":"other","a":1})", R"({"x-algolia-api-key":"[redacted]","a":1})"},
        {"authorization = Bearer abc def\n", "authorization = [redacted]\n"},
        {"?X-Algolia-API-Key=abc&b=1", "?X-Algolia-API-Key=[redacted]&b=1"},
        {"Authorization header missing", "Authorization header missing"},
        {"no secrets", "no secrets"},
    };
    for (const auto& [text, redacted] : cases) EXPECT_EQ(redact_secrets(text, "k3y"), redacted) << text;
    // A key holding a quote appears in JSON with a backslash before it, and that escaped form has
    // to be found too.
    EXPECT_EQ(redact_secrets(R"(echo "a\"b")", "a\"b"), R"(echo "[redacted]")");
    EXPECT_EQ(redact_secrets("plain", ""), "plain");
}

/*
 * Runs the metadata fetch and the package download against Cdn servers whose replies each test
 * sets by path, with run_here driving each coroutine to its result. Errors are compared through
 * their full display chains and logs through a capture, so the exact wording is part of what is
 * tested. The download tests share a fixture that keeps one directory for a whole test, which lets
 * them check what a run leaves behind or replaces.
 */
#include <gtest/gtest.h>

#include "base/hash/digest.hpp"
#include "base/text/case.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "theme/meta.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/theme/download.hpp"

namespace {

namespace dl = vantle_publish_core::theme::download;
namespace meta = vantle_publish_core::theme::meta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::http::TestPiece;
using base::http::TestReply;
using theme_test::Cdn;
using theme_test::run_here;

// Short windows keep the failure cases fast. Fields not named here, such as max_download_bytes,
// keep their defaults.
dl::ThemePackageLimits quick_limits() {
    return {.connect_timeout = 1000ms,
            .response_head = 1000ms,
            .warmup_window = 300ms,
            .warmup_min_bytes = 4096,
            .stall_limit = 300ms};
}

// Messages of one level in the order they were logged, which lets tests compare the whole
// sequence.
std::vector<std::string> lines_at(const test_log::Capture& log, base::log::Level level) {
    std::vector<std::string> out;
    for (const auto& e : log.events())
        if (e.level == level) out.push_back(e.message);
    return out;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The download URL need not be real, since fetching metadata only parses the document and does not
// follow it.
const std::string meta_doc = R"({"name":"blog","owner":"vantle","version":"1.0.0","download_urls":["x"]})";

// The primary has nothing at the path and answers 404, so the first fetch must succeed from the
// second URL.
TEST(ThemeMetaFetch, FallsBackInOrderAndReportsEveryUrl) {
    Cdn primary, fallback;
    fallback.put("/themes/vantle/blog/latest.json", meta_doc);
    auto client = dl::build_theme_http_client(quick_limits());
    ASSERT_TRUE(client);
    const auto urls = meta::latest_meta_urls({primary.base(), fallback.base()}, "blog").value();
    test_log::Capture log;
    auto fetched = run_here(meta::fetch_json_with_fallback(*client, urls, "latest.json"));
    ASSERT_TRUE(fetched) << fetched.error().display_chain();
    EXPECT_EQ(fetched->url, urls[1]);
    EXPECT_EQ(fetched->meta.name, "blog");
    // The failure is logged before the switch to the fallback, and the successful fetch adds no
    // warning.
    EXPECT_EQ(lines_at(log, base::log::Level::Warn),
              (std::vector<std::string>{
                  "fetch latest.json from " + urls[0] + " failed: meta fetch failed: status 404, url: " + urls[0],
                  "latest.json failed on prior URL, trying fallback: " + urls[1]}));

    // Now the fallback answers with valid JSON of the wrong shape, so both kinds of failure must
    // appear in one error, in URL order. Only the start is compared because the reader's message
    // continues after "invalid type".
    fallback.put("/themes/vantle/blog/latest.json", "{\"name\":1}");
    auto failed = run_here(meta::fetch_json_with_fallback(*client, urls, "latest.json"));
    ASSERT_FALSE(failed);
    const std::string text = failed.error().display_chain();
    EXPECT_TRUE(text.starts_with(
        "fetch latest.json failed on all URLs:\n" + urls[0] + ": meta fetch failed: status 404, url: " + urls[0] +
        "\n" + urls[1] + ": deserialize meta JSON failed from " + urls[1] + ": {\"name\":1}: name: invalid type"))
        << text;
}

// The name holds the single byte E9, which is not valid UTF-8 by itself, so the test passes only
// if the charset of the header is applied. That byte sits in an ordinary literal because raw
// strings do not process escapes.
TEST(ThemeMetaFetch, BodiesAreDecodedByTheirCharset) {
    Cdn cdn;
    TestReply latin1{.body = R"({"name":"caf)"
                             "\xE9"
                             R"(","owner":"o","version":"1","download_urls":["x"]})"};
    latin1.headers.set("Content-Type", "application/json; charset=ISO-8859-1");
    cdn.put("/m.json", latin1);
    auto client = dl::build_theme_http_client(quick_limits());
    auto fetched = run_here(meta::fetch_json_with_fallback(*client, {cdn.url("/m.json")}, "meta.json"));
    ASSERT_TRUE(fetched) << fetched.error().display_chain();
    EXPECT_EQ(fetched->meta.name, "caf\xC3\xA9");
}

// The reply waits 2 s against a head limit of 200 ms, so the outer timeout error must surface
// rather than a request failure.
TEST(ThemeMetaFetch, NoResponseHeadInTimeIsATimeout) {
    Cdn cdn;
    cdn.put("/slow.json", TestReply{.body = meta_doc, .delay = 2s});
    auto client = dl::build_theme_http_client({.response_head = 200ms});
    auto fetched = run_here(meta::fetch_json_with_fallback(*client, {cdn.url("/slow.json")}, "meta.json"));
    EXPECT_EQ(fetched.error().display_chain(), "fetch meta.json failed on all URLs:\n" + cdn.url("/slow.json") +
                                                   ": meta fetch timed out: deadline has elapsed");
}

// Query and fragment are dropped while percent escapes stay encoded. A URL that parses but has no
// last path segment gets a different error from text that is no URL.
TEST(ThemeDownload, FileNamesFromUrls) {
    struct Case {
        std::string url;
        std::string seen;
    } cases[] = {
        {"https://cdn.example/a/blog%201.zip?x=1#f", "blog%201.zip"},
        {"https://cdn.example/a/", "error: match file name from URL failed: https://cdn.example/a/"},
        {"mailto:x@y", "error: match file name from URL failed: mailto:x@y"},
        {"not a url", "error: parse download URL failed: not a url"},
    };
    for (const auto& c : cases) {
        auto name = dl::file_name_from_url(c.url);
        EXPECT_EQ(name ? *name : "error: " + name.error().message(), c.seen);
    }
}

// Each run builds a new client but uses the same directory, so several runs within a test see each
// other's files.
class ThemeDownloadRun : public testing::Test {
protected:
    fs::path downloads() const { return dir.path(); }
    base::Result<fs::path> run(std::vector<std::string> urls, dl::ThemePackageLimits limits = quick_limits(),
                               std::optional<std::string> sha256 = std::nullopt,
                               std::optional<fs::path> ca_file = std::nullopt) {
        auto client = dl::build_theme_http_client(limits, std::move(ca_file));
        return run_here(dl::try_download_sources(*client, std::move(urls), downloads(), std::move(sha256)));
    }
    test_support::TempDir dir;
    Cdn cdn;
};

// The two blank entries cause no request and no log line, yet they hold positions 1 and 2, so the
// first real source is reported as [3/4]. The 300-byte package is below the warm-up minimum of
// 4096 and still succeeds because it ends before the window does.
TEST_F(ThemeDownloadRun, BlanksCountInThePositionAndTheFirstGoodSourceWins) {
    cdn.put("/a/theme.zip", std::string(300, 'z'));
    test_log::Capture log;
    auto got = run({" ", "", cdn.url("/missing/theme.zip"), cdn.url("/a/theme.zip")});
    ASSERT_TRUE(got) << got.error().display_chain();
    EXPECT_EQ(*got, downloads() / "theme.zip");
    EXPECT_EQ(test_support::TempDir::slurp(*got), std::string(300, 'z'));
    EXPECT_EQ(lines_at(log, base::log::Level::Info),
              (std::vector<std::string>{"download theme package from [3/4] " + cdn.url("/missing/theme.zip"),
                                        "download theme package from [4/4] " + cdn.url("/a/theme.zip")}));
    EXPECT_EQ(lines_at(log, base::log::Level::Warn),
              (std::vector<std::string>{
                  "theme download failed from [3/4] (" + cdn.url("/missing/theme.zip") +
                  "): request theme package failed, server response: 404, url: " + cdn.url("/missing/theme.zip")}));
    // Only the finished package remains, with no partial file beside it.
    EXPECT_EQ(files_in(downloads()), (std::vector<std::string>{"theme.zip"}));
}

// A URL without a file name ends the run at once, even though the next source would have worked,
// whereas a 404 only moves on to the next. An empty list and a list of blanks have separate
// messages.
TEST_F(ThemeDownloadRun, RunEndsAtOnceOrListsEveryFailure) {
    cdn.put("/theme.zip", "package");
    EXPECT_EQ(run({cdn.url("/dir/"), cdn.url("/theme.zip")}).error().display_chain(),
              "match file name from URL failed: " + cdn.url("/dir/"));
    EXPECT_EQ(run({}).error().message(), "no download URLs provided");
    EXPECT_EQ(run({" ", ""}).error().message(), "no valid download URLs");
    EXPECT_EQ(run({cdn.url("/x.zip"), cdn.url("/y.zip")}).error().display_chain(),
              "all theme download sources failed:\n[1/2] " + cdn.url("/x.zip") +
                  ": request theme package failed, server response: 404, url: " + cdn.url("/x.zip") + "\n[2/2] " +
                  cdn.url("/y.zip") +
                  ": request theme package failed, server response: 404, url: " + cdn.url("/y.zip"));
    EXPECT_TRUE(files_in(downloads()).empty());
}

TEST_F(ThemeDownloadRun, LimitsOnThePieces) {
    const std::string k10(10000, 'k');
    // The 10000 bytes exceed the warm-up minimum, so the held-open connection can only fail on the
    // stall limit.
    cdn.put("/stalled.zip", TestReply{.script = {TestPiece{0ms, k10}}, .hold_open = true});
    cdn.put("/empty.zip", TestReply{.body = ""});
    // The first piece brings 5000 bytes, above the minimum of 4096, before the 300 ms window
    // closes, and the delays of 200 ms stay under the stall limit.
    cdn.put("/late-but-steady.zip",
            TestReply{.script = {TestPiece{200ms, std::string(5000, 'a')}, TestPiece{200ms, std::string(10, 'b')}}});
    cdn.put("/big.zip", TestReply{.body = std::string(5000, 'b')});
    struct Case {
        std::string path;
        std::string error;  // empty: success
    } cases[] = {
        {"/stalled.zip", "theme download stalled: no data for 300ms after 10000 bytes"},
        {"/empty.zip", "theme download empty"},
        {"/late-but-steady.zip", ""},
    };
    for (const auto& c : cases) {
        auto got = run({cdn.url(c.path)});
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.path << ": " << got.error().display_chain();
            continue;
        }
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error().display_chain(),
                  "all theme download sources failed:\n[1/1] " + cdn.url(c.path) + ": " + c.error);
        // A failed source must not leave a file under its final name.
        EXPECT_FALSE(fs::exists(downloads() / fs::path(c.path).filename())) << c.path;
    }
    auto limits = quick_limits();
    // The 5000-byte body is now over the limit.
    limits.max_download_bytes = 4096;
    EXPECT_TRUE(
        run({cdn.url("/big.zip")}, limits).error().display_chain().ends_with("theme package larger than 4096 bytes"));
}

// Uses the default limits, so the test really waits out the 5 s window. 1000 bytes arrive and the
// connection stays open, which leaves the count below 4096 when the window ends.
TEST_F(ThemeDownloadRun, TooSlowWithTheRealWarmUpWindow) {
    cdn.put("/slow.zip", TestReply{.script = {TestPiece{0ms, std::string(1000, 's')}}, .hold_open = true});
    auto got = run({cdn.url("/slow.zip")}, dl::ThemePackageLimits{});
    EXPECT_EQ(got.error().display_chain(),
              "all theme download sources failed:\n[1/1] " + cdn.url("/slow.zip") +
                  ": theme download too slow: received 1000 bytes in 5s, need at least 4096 within warmup");
}

// A file already under the target name is replaced rather than appended to or treated as a
// conflict.
TEST_F(ThemeDownloadRun, LeftoversAreReplacedAndDigestsChecked) {
    dir.write("theme.zip", "old bytes from an earlier run");
    cdn.put("/theme.zip", "new");
    EXPECT_EQ(test_support::TempDir::slurp(run({cdn.url("/theme.zip")}).value()), "new");
    const std::string digest = base::hash::sha256_hex("new");
    // The expected digest is given in upper case, so the comparison has to ignore case.
    EXPECT_TRUE(run({cdn.url("/theme.zip")}, quick_limits(), base::text::ascii_uppercase(digest)));
    auto mismatch = run({cdn.url("/theme.zip")}, quick_limits(), std::string(64, '0'));
    EXPECT_TRUE(mismatch.error().display_chain().ends_with("theme package sha256 mismatch: expected " +
                                                           std::string(64, '0') + ", got " + digest));
    // The mismatch also leaves no theme.zip from the earlier successful runs in this test.
    EXPECT_TRUE(files_in(downloads()).empty());
}

TestReply redirect_to(const std::string& url) {
    TestReply reply{.status = 302};
    reply.headers.set("Location", url);
    return reply;
}

// The front serves cdn's paths over TLS, and its certificate file is handed to the client as the
// CA file. The plain server stands for the HTTP target that a redirect from HTTPS must not reach.
TEST_F(ThemeDownloadRun, RedirectsFromHttpsStayOnHttps) {
    test_support::TempDir certs;
    Cdn plain;
    test_support::TlsFront front(cdn.port(), certs / "cdn.pem");
    cdn.put("/theme.zip", "secure package");
    plain.put("/theme.zip", "plain package");
    cdn.put("/to-https.zip", redirect_to(front.url("/theme.zip")));
    cdn.put("/to-http.zip", redirect_to(plain.url("/theme.zip")));

    auto secure = run({front.url("/to-https.zip")}, quick_limits(), std::nullopt, front.certificate_file());
    ASSERT_TRUE(secure) << secure.error().display_chain();
    EXPECT_EQ(test_support::TempDir::slurp(*secure), "secure package");

    auto downgraded = run({front.url("/to-http.zip")}, quick_limits(), std::nullopt, front.certificate_file());
    ASSERT_FALSE(downgraded);
    // Only the start is compared, up to the request line; the cause that follows is left open.
    EXPECT_TRUE(downgraded.error().display_chain().starts_with(
        "all theme download sources failed:\n[1/1] " + front.url("/to-http.zip") +
        ": request theme package failed: http request failed: GET " + front.url("/to-http.zip") + ": "))
        << downgraded.error().display_chain();
    // The plain server saw no request, so the redirect was refused before anything was sent to it.
    EXPECT_TRUE(plain.targets().empty());
    // The saved file is named after the URL that was asked for, not after the redirect target
    // "theme.zip", and the refused download leaves nothing.
    EXPECT_EQ(files_in(downloads()), (std::vector<std::string>{"to-https.zip"}));
}

}  // namespace

/*
 * Turns a failed export response into a one-line reason with an optional log id, then logs such
 * failures page by page and in a closing summary. Whitespace folding and truncation are also
 * checked on their own. The log test compares exact text, so a change of wording or field order
 * fails here.
 */
#include "vantle_publish_core/export/export_error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "vantle_publish_core/testing/log_capture.hpp"

using namespace vantle_publish_core::export_::export_error;

namespace {

struct BodyCase {
    std::string body;
    std::string summary;
    std::optional<std::string> error_log_id;
};

const std::string kBacktrace = "\ncode: E_LINK\nerror_log_id: 7f3a-01\n   0: vantle::render\n   1: vantle::page\n";

}  // namespace

// Prefixes come off repeatedly: "Error: Error: boom" leaves "boom". A leading "code: 500" line is
// passed over for the reason below it, and an error_log_id with no value counts as no id.
TEST(ExportErrorSummary, ReadsTheReasonAndTheLogIdOfAnErrorBody) {
    const std::string collapsed_body = "render failed\n" + kBacktrace;
    const BodyCase cases[] = {
        {"inner link unresolved: `[[x]]`\n" + kBacktrace, "inner link unresolved: `[[x]]`", "7f3a-01"},
        {collapsed_body, "render failed code: E_LINK error_log_id: 7f3a-01 0: vantle::render 1: vantle::page",
         "7f3a-01"},
        {"Error: JS runtime error, Exception: x is not defined", "x is not defined", std::nullopt},
        {"Error: Error: boom", "boom", std::nullopt},
        {"Error: JS runtime error, JS runtime error, late", "late", std::nullopt},
        {"Exception: bad\r\nerror_log_id:\r\n", "bad", std::nullopt},
        {"  \n code: 500\n  Page /a.html not found  \n", "Page /a.html not found", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const ExportErrorSummary got = parse_export_error_summary(c.body);
        EXPECT_EQ(got.summary, c.summary) << c.body;
        EXPECT_EQ(got.error_log_id, c.error_log_id) << c.body;
    }
}

TEST(ExportErrorSummary, AnHtmlBodyBecomesOneLineCutAt240Characters) {
    std::string html = "<html>\n<body>\n";
    for (int i = 0; i < 60; ++i) html += "<p>\tline " + std::to_string(i) + "</p>\n";
    html += "</body></html>";
    const std::string summary = parse_export_error_summary(html).summary;
    EXPECT_EQ(summary.find('\n'), std::string::npos);
    EXPECT_TRUE(summary.starts_with("<html> <body> <p> line 0</p> <p> line 1</p>"));
    EXPECT_TRUE(summary.ends_with("…"));
    EXPECT_EQ(summary.size(), 240 + std::string("…").size());
}

// The limit counts characters but the cut counts bytes: 200 wide characters pass at 600 bytes,
// while 241 of them shrink to 80.
TEST(ExportErrorSummary, TruncationKeepsWholeCharacters) {
    EXPECT_EQ(truncate_summary(std::string(240, 'a')), std::string(240, 'a'));
    // 200 three-byte characters: at most 240 characters, kept whole.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "中";
    EXPECT_EQ(truncate_summary(wide), wide);
    // 241 of them: cut at byte 240, a character boundary.
    wide.clear();
    for (int i = 0; i < 241; ++i) wide += "中";
    EXPECT_EQ(truncate_summary(wide), wide.substr(0, 240) + "…");
    // "é" straddling byte 240 goes whole.
    const std::string straddle = std::string(239, 'a') + "é" + std::string(10, 'b');
    // The ten trailing letters matter: without them the text has exactly 240 characters and would
    // be kept whole.
    EXPECT_EQ(truncate_summary(straddle), std::string(239, 'a') + "…");
    EXPECT_EQ(normalize_ws(" a\u3000 b\n\tc "), "a b c");
}

TEST(ExportErrorLog, FailedPagesAreLoggedAtOnceAndSummarisedAtTheEnd) {
    test_log::Capture log;
    // The summary call with an empty list writes nothing, so the page failure stays the one event.
    // Its missing id shows as "-".
    log_export_page_fail(404, "http://127.0.0.1:1/x.html", "<User Input>", {"missing", std::nullopt});
    log_export_failed_pages_summary(3, {}, 12);
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].target, "export_serve");
    EXPECT_EQ(log.events()[0].message, "EXPORT_PAGE_FAIL");
    EXPECT_EQ(log.events()[0].fields,
              "status=404 url=http://127.0.0.1:1/x.html from=<User Input> error=missing error_log_id=-");

    log.clear();
    // In this list a missing id drops its line altogether, as the second page shows.
    log_export_failed_pages_summary(3,
                                    {{.url = "u1", .from = "f1", .error = "e1", .error_log_id = "id1", .status = 500},
                                     {.url = "u2", .from = "f2", .error = "e2", .status = 404}},
                                    12);
    ASSERT_EQ(log.events().size(), 2u);
    EXPECT_EQ(log.events()[0].level, base::log::Level::Error);
    EXPECT_EQ(log.events()[0].message, "EXPORT_FAIL_SUMMARY");
    EXPECT_EQ(log.events()[0].fields, "failed=2 pages_downloaded=3 elapsed_ms=12");
    EXPECT_EQ(log.events()[1].target, "export_serve");
    EXPECT_EQ(log.events()[1].message,
              "# EXPORT_FAILED_PAGES (2)\n"
              "[1] status=500 url=u1 from=f1\n"
              "    error: e1\n"
              "    error_log_id: id1\n"
              "[2] status=404 url=u2 from=f2\n"
              "    error: e2");
}

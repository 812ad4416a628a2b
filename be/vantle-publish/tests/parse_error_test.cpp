/*
 * Checks the record of parse failures that is turned into an HTML error page. Each kind of job has
 * one slot: an update with text fills or replaces it, and an update without a value clears it. The
 * helper page wraps the expected list items in the fixed surrounding markup, so a report is
 * compared as a whole, including its white space.
 */
#include "vantle_publish/serve/parse_error.hpp"

#include <gtest/gtest.h>

namespace {

using vantle_publish::serve::notify_job_name;
using vantle_publish::serve::NotifyJob;
using vantle_publish::serve::ParseError;

// The caller joins the items with newlines and puts none after the last, because the closing list
// tag follows directly.
std::string page(const std::string& items) {
    return "\n"
           "                <style>\n"
           "                    pre {\n"
           "                        border: 1px solid;\n"
           "                        overflow: auto;\n"
           "                        padding: 1em;\n"
           "                        max-height: 8em;\n"
           "                        border-radius: 0.5em;\n"
           "                        white-space: break-spaces;\n"
           "                    }\n"
           "                </style>\n"
           "                <h1>Error:</h1><ul>" +
           items + "</ul>\n                ";
}

TEST(ParseError, JobNames) {
    EXPECT_EQ(notify_job_name(NotifyJob::TemplateParse), "TemplateParse");
    EXPECT_EQ(notify_job_name(NotifyJob::ConfigParse), "ConfigParse");
    EXPECT_EQ(notify_job_name(NotifyJob::ThemeParse), "ThemeParse");
    EXPECT_EQ(notify_job_name(NotifyJob::PostParse), "PostParse");
    EXPECT_EQ(notify_job_name(NotifyJob::PostFixParse), "PostFixParse");
}

TEST(ParseError, ReportListsTheKindsInOrder) {
    ParseError record;
    EXPECT_EQ(record.error_report(), std::nullopt);
    EXPECT_FALSE(record.has_listed_error());

    // The updates come in a mixed order, while the report keeps its own: template, config, theme,
    // post fix. The second config message replaces the first, and the post message does not
    // appear.
    record.update_error(NotifyJob::PostFixParse, "fix");
    record.update_error(NotifyJob::ConfigParse, "old");
    record.update_error(NotifyJob::ConfigParse, "config");
    record.update_error(NotifyJob::PostParse, "post");
    record.update_error(NotifyJob::ThemeParse, "theme");
    record.update_error(NotifyJob::TemplateParse, "tpl");
    EXPECT_EQ(record.error_report(), page("<li><strong>Template Error:</strong> <pre>tpl</pre></li>\n"
                                          "<li><strong>Config Error:</strong> <pre>config</pre></li>\n"
                                          "<li><strong>Theme Error:</strong> <pre>theme</pre></li>\n"
                                          "<li><strong>Post Fix Error:</strong> <pre>fix</pre></li>"));

    for (auto kind : {NotifyJob::TemplateParse, NotifyJob::ThemeParse, NotifyJob::PostFixParse})
        record.update_error(kind, std::nullopt);
    EXPECT_EQ(record.error_report(), page("<li><strong>Config Error:</strong> <pre>config</pre></li>"));
    record.update_error(NotifyJob::ConfigParse, std::nullopt);
    // Clearing a slot that is already empty is accepted and changes nothing.
    record.update_error(NotifyJob::ConfigParse, std::nullopt);
    EXPECT_EQ(record.error_report(), std::nullopt);
}

TEST(ParseError, PostSlotIsKeptButNeverListed) {
    ParseError record;
    record.update_error(NotifyJob::PostParse, "bad post");
    // With nothing to list there is no report at all, rather than a page with an empty list.
    EXPECT_EQ(record.error_report(), std::nullopt);
    EXPECT_FALSE(record.has_listed_error());
    record.update_error(NotifyJob::PostFixParse, "fix failed");
    EXPECT_TRUE(record.has_listed_error());
    EXPECT_EQ(record.error_report(), page("<li><strong>Post Fix Error:</strong> <pre>fix failed</pre></li>"));
}

TEST(ParseError, MessagesAreEscaped) {
    ParseError record;
    // Only the ampersand and the angle brackets are replaced. Quotes and the line break stay as
    // they are, which is enough for text inside a pre element, where the break also remains
    // visible.
    record.update_error(NotifyJob::TemplateParse, "unexpected '<script>alert(1)</script>' & \"x\"\n  at line 2");
    EXPECT_EQ(record.error_report(),
              page("<li><strong>Template Error:</strong> <pre>unexpected '&lt;script&gt;alert(1)&lt;/script&gt;' "
                   "&amp; \"x\"\n  at line 2</pre></li>"));
}

}  // namespace

// The front-matter upkeep of a note being saved or created.

#include <gtest/gtest.h>

#include <ctime>

#include "lint_support.hpp"
#include "support/env_var.hpp"
#include "vantle_publish/lint.hpp"

namespace {

using lint_test::matches;
using vantle_publish::lint::ensure_md_frontmatter_in_memory;

// Each row is a note's text, the refresh flag and the expected result. The id and the time differ
// on every run, so expected texts carry {id} and {now+08} in their place and are compared through
// matches rather than by equality.
TEST(FrontmatterUpkeep, SaveAndCreate) {
    // The stamp is in +08:00 whatever the machine's zone.
    const test_support::EnvVar zone("TZ", "America/New_York");
    ::tzset();
    // With refresh off, a missing updated_at stays missing; with it on, the key is added or its
    // value replaced, and a trailing YAML comment on that line survives. A blank id counts as
    // missing, while a legacy date of 2020-01-01 stands in for created_at. CRLF and a lone CR come
    // back as LF even when the YAML can't be parsed, and front matter holding only comments gains
    // no keys.
    struct Case {
        std::string text;
        bool refresh;
        std::string expected;
    } cases[] = {
        {"", false, "---\nid: {id}\ncreated_at: {now+08}\n---\n\n\n"},
        {"Hello", true, "---\nid: {id}\ncreated_at: {now+08}\nupdated_at: {now+08}\n---\n\n\nHello"},
        {"---\nid: a\ncreated_at: c\nupdated_at: old # saved by hand\ntitle: t\n---\nbody\n", true,
         "---\nid: a\ncreated_at: c\nupdated_at: {now+08} # saved by hand\ntitle: t\n---\nbody\n"},
        {"---\nid: a\ndate: 2020-01-01\n---\n", false, "---\nid: a\ndate: 2020-01-01\n---\n"},
        {"---\nid: \"  \"\ncreated_at: c\n---\n", false, "---\nid: {id}\ncreated_at: c\n---\n"},
        {"---\nid: a\ncreated_at: c\nslug: s\nupdated: u\n---\n", false,
         "---\nid: a\ncreated_at: c\nslug: s\nupdated: u\n---\n"},
        {"---\nid: a\nupdated: u\n---\nb", true,
         "---\nid: a\ncreated_at: {now+08}\nupdated_at: {now+08}\nupdated: u\n---\nb"},
        {"---\r\nid: a\r\ncreated_at: c\r\n---\r\nb\r\n", false, "---\nid: a\ncreated_at: c\n---\nb\n"},
        {"---\r\nid: [\r\n---\r\nb\r", true, "---\nid: [\n---\nb\n"},
        {"---\n# comments only\n---\n", true, "---\n# comments only\n---\n"},
    };
    for (const auto& c : cases) {
        auto out = ensure_md_frontmatter_in_memory(c.text, c.refresh);
        // Stops the test at the first failed call, because the next line dereferences the result.
        ASSERT_TRUE(out) << out.error().display_chain();
        EXPECT_TRUE(matches(*out, c.expected)) << "from: " << c.text << "\ngot: " << *out;
    }
}

// Only the lines of `id`, `created_at` and `updated_at`, spelt so, at the mapping's own
// indentation, are the upkeep's: keys in other letter cases, the legacy keys, nested keys and odd
// YAML come back byte for byte.
TEST(FrontmatterUpkeep, LeavesEveryOtherLineAsItWas) {
    // Every row runs with refresh on, so each result has a fresh updated_at. A date of 2020-01-01
    // suppresses created_at but "date: true" doesn't, nor does "Date". Missing keys go in the
    // order id, created_at, updated_at: at the front when there is no id, otherwise after the id
    // line, or after created_at when that is present.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"---\nID: X\nDate: 2020-01-01\nCreated_At: c\nUpdated_At: u\n---\nb",
         "---\nid: {id}\ncreated_at: {now+08}\nupdated_at: {now+08}\nID: X\nDate: 2020-01-01\nCreated_At: "
         "c\nUpdated_At: "
         "u\n---\nb"},
        {"---\nid: a\ndate: 2020-01-01\nupdated: 2021-01-01 # by hand\n---\nb",
         "---\nid: a\nupdated_at: {now+08}\ndate: 2020-01-01\nupdated: 2021-01-01 # by hand\n---\nb"},
        {"---\nid: a\ndate: true\n---\nb",
         "---\nid: a\ncreated_at: {now+08}\nupdated_at: {now+08}\ndate: true\n---\nb"},
        {"---\nauthor:\n  id: 7\n  created_at: x\ntitle: t\n---\nb",
         "---\nid: {id}\ncreated_at: {now+08}\nupdated_at: {now+08}\nauthor:\n  id: 7\n  created_at: x\ntitle: "
         "t\n---\nb"},
        {"---\n# head\n\nid : a   # spaced\nsummary: |\n  updated_at: not a key\ncreated_at: c\n---\n",
         "---\n# head\n\nid : a   # spaced\nsummary: |\n  updated_at: not a key\ncreated_at: c\nupdated_at: "
         "{now+08}\n---\n"},
        {"---\ntags: [a, b]\n'quoted': 1\nid: a\ncreated_at: c\nupdated_at: u\n---\n\nbody\n",
         "---\ntags: [a, b]\n'quoted': 1\nid: a\ncreated_at: c\nupdated_at: {now+08}\n---\n\nbody\n"},
    };
    for (const auto& c : cases) {
        auto out = ensure_md_frontmatter_in_memory(c.text, true);
        ASSERT_TRUE(out) << out.error().display_chain();
        EXPECT_TRUE(matches(*out, c.expected)) << "from: " << c.text << "\ngot: " << *out;
    }
}

}  // namespace

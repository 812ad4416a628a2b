// The workspace lint report over real notes and a real post index, and the selection of fixes.

#include "vantle_publish/workspace_lint.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lint_support.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace {

namespace fs = std::filesystem;
using lint_test::matches;
using namespace vantle_publish::workspace_lint;

// A workspace whose notes are on disk and in the post index the links resolve against.
class Report : public ::testing::Test {
protected:
    // The runtime starts on an empty directory; tests add notes afterwards through note(). A fatal
    // failure here makes gtest skip the test body, so no test runs with a null runtime.
    void SetUp() override {
        vantle_publish::serve::ServeArgs args;
        args.work_dir = dir.str();
        auto made = vantle_publish::publish_runtime::PublishRuntime::from_filesystem(args);
        ASSERT_TRUE(made) << made.error().display_chain();
        runtime = *made;
    }
    // Writes the note and indexes it (its front matter as the index reads it).
    void note(const std::string& rel, const std::string& text) {
        dir.write(rel, text);
        vantle_publish_core::post_parse::MarkdownPostInput in;
        in.source = text;
        // Index paths begin with "/" while report paths don't: a link is written [[/notes/b.md]],
        // but its file is listed as "notes/b.md".
        in.logical_path = "/" + rel;
        in.default_title = fs::path(rel).stem().string();
        in.time_zone = base::time::Zone::utc();
        auto post = vantle_publish_core::post_parse::parse_markdown_post(in);
        // A fatal assertion leaves only this helper, not the calling test, which would go on with
        // the note on disk but not in the index.
        ASSERT_TRUE(post) << post.error().display_chain();
        runtime->index()->upsert_post(std::move(*post), {});
    }
    WorkspaceLintReport report(std::optional<std::string> only = std::nullopt, std::uint64_t generation = 7) const {
        auto made = collect_workspace_lint(dir.path(), only, generation, runtime->engine());
        // This can't be an ASSERT, since those need a function returning void. On failure the test
        // carries on with an empty report.
        EXPECT_TRUE(made) << made.error().display_chain();
        return made.value_or(WorkspaceLintReport{});
    }
    // The pointer leads into r.files, so the report has to be kept in a variable for as long as
    // the result is used. Null means the report has no entry for that path, which is how a note
    // without findings shows.
    static const LintFileResult* file(const WorkspaceLintReport& r, const std::string& path) {
        for (const auto& f : r.files) {
            if (f.path == path) return &f;
        }
        return nullptr;
    }
    // "id code severity line:column" per issue.
    static std::vector<std::string> rows(const LintFileResult* f) {
        std::vector<std::string> out;
        // A missing file gives no rows, so a comparison fails with a readable difference instead
        // of dereferencing null.
        if (!f) return out;
        for (const auto& i : f->issues) {
            out.push_back(i.id + " " + i.code + " " + i.severity + " " + std::to_string(i.line) + ":" +
                          (i.column ? std::to_string(*i.column) : "-"));
        }
        return out;
    }

    // Declared before the runtime so that it is destroyed after it: members go in reverse order,
    // and the fixture lets go of the runtime while the directory object still exists.
    test_support::TempDir dir;
    std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime> runtime;
};

using Rows = std::vector<std::string>;

std::string fine(const std::string& id, const std::string& body = "", const std::string& more = "") {
    return "---\nid: " + id + "\ncreated_at: 2024-01-01T00:00:00+00:00\n" + more + "---\n" + body;
}

TEST_F(Report, FindingsAndLinksByLineThenCode) {
    note("notes/b.md", fine("b", "target\n", "title: Bee\n"));
    // No id; a resolved link on line 6 and an unresolved one on line 12, column 7.
    note("notes/a.md",
         "---\ncreated_at: 2024-01-01T00:00:00+00:00\n---\n\nintro\n[[/notes/b.md]] [[Bee]]\n\n\n\n\n\nLook: "
         "[[Nowhere]]\n");
    // No front matter and a dead link on line 1: ordered by code.
    note("notes/c.md", "[[Gone]] at the top\n");
    const auto r = report();
    EXPECT_EQ(r.generation, 7u);
    EXPECT_EQ(rows(file(r, "notes/a.md")), (Rows{"notes/a.md#set_id#1 meta.id.missing error 1:1",
                                                 "notes/a.md#inner_link#12:7 inner-link.unresolved warning 12:7"}));
    const auto* a = file(r, "notes/a.md");
    ASSERT_TRUE(a);
    EXPECT_TRUE(matches(a->issues[0].fix_preview.value_or(""), "{id}"));
    EXPECT_TRUE(a->issues[0].fixable);
    EXPECT_FALSE(a->issues[0].end_column);
    // The end column is exclusive: [[Nowhere]] is 11 characters long and starts at column 7, so it
    // ends at 18.
    EXPECT_EQ(a->issues[1].end_column, 18u);
    EXPECT_EQ(a->issues[1].raw, "Nowhere");
    EXPECT_FALSE(a->issues[1].fixable);
    EXPECT_FALSE(a->issues[1].fix_preview);
    EXPECT_EQ(a->issues[1].message.find('\n'), std::string::npos);
    EXPECT_EQ(a->issues[1].message.rfind("inner link unresolved: `[[Nowhere]]`", 0), 0u) << a->issues[1].message;

    EXPECT_EQ(rows(file(r, "notes/c.md")), (Rows{"notes/c.md#inner_link#1:1 inner-link.unresolved warning 1:1",
                                                 "notes/c.md#set_created_at#1 meta.created_at.missing error 1:1",
                                                 "notes/c.md#set_id#1 meta.id.missing error 1:1"}));
    EXPECT_FALSE(file(r, "notes/b.md"));
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].path, "notes/a.md");
    // One missing id in a.md plus a missing id and created_at in c.md make three errors, and those
    // same three are the fixable ones. The two warnings are the dead links.
    EXPECT_EQ(r.errors, 3u);
    EXPECT_EQ(r.warnings, 2u);
    EXPECT_EQ(r.fixable, 3u);
}

TEST_F(Report, YamlSlugsUnderscoresAndAmbiguousLinks) {
    // Goes to disk only, so its finding must come from reading the file and not from the index.
    dir.write("bad.md", "---\ntitle: t\nother: x\nthird: [\n---\nbody\n");
    note("one.md", fine("one", "", "slug: same\n"));
    note("two.md", fine("two", "", "slug: same\n"));
    note("_nav.md", "[[Nowhere]]\n");
    note("_drafts/d.md", fine("d", "[[Nowhere]]\n"));
    note("x/twin.md", fine("t1", "", "title: Twin\n"));
    note("y/twin.md", fine("t2", "", "title: Twin\n"));
    note("amb.md", fine("amb", "see [[Twin]]\n"));
    const auto r = report();

    const auto* bad = file(r, "bad.md");
    ASSERT_TRUE(bad);
    ASSERT_EQ(bad->issues.size(), 1u);
    EXPECT_EQ(bad->issues[0].id, "bad.md#yaml_parse#4");
    EXPECT_EQ(bad->issues[0].code, "meta.frontmatter.invalid");
    EXPECT_FALSE(bad->issues[0].fixable);
    ASSERT_TRUE(bad->issues[0].raw);
    EXPECT_EQ(bad->issues[0].message, "parse frontmatter yaml failed: " + *bad->issues[0].raw);

    // The note the walk meets second loses the slug.
    const auto* one = file(r, "one.md");
    const auto* two = file(r, "two.md");
    // Exactly one of the two has an entry. The test accepts either, so it doesn't depend on the
    // order in which the walk meets them.
    ASSERT_TRUE((one == nullptr) != (two == nullptr));
    const auto* second = one ? one : two;
    EXPECT_EQ(rows(second), Rows{second->path + "#remove_slug#1 meta.slug.duplicate warning 1:1"});
    EXPECT_EQ(second->issues[0].fix_preview, "remove");

    // Notes whose names, or whose folders' names, begin with "_" get front-matter findings only.
    EXPECT_EQ(rows(file(r, "_nav.md")), (Rows{"_nav.md#set_created_at#1 meta.created_at.missing error 1:1",
                                              "_nav.md#set_id#1 meta.id.missing error 1:1"}));
    // This note has complete front matter, so with its dead link passed over nothing is left to
    // report.
    EXPECT_FALSE(file(r, "_drafts/d.md"));

    const auto* amb = file(r, "amb.md");
    ASSERT_TRUE(amb);
    ASSERT_EQ(amb->issues.size(), 1u);
    const std::string& message = amb->issues[0].message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.rfind("inner link ambiguous: `[[Twin]]`", 0), 0u) << message;
    // Both candidates must be named by their index paths, but their order in the message is left
    // open.
    EXPECT_NE(message.find("`/x/twin.md`"), std::string::npos) << message;
    EXPECT_NE(message.find("`/y/twin.md`"), std::string::npos) << message;
}

TEST_F(Report, OnePath) {
    note("notes/a.md", "[[Nowhere]]\n");
    note("notes/b.md", "plain\n");
    // A leading slash is accepted and dropped from the reported path. The other note lacks front
    // matter too, yet stays out of the report.
    const auto one = report("/notes/a.md");
    ASSERT_EQ(one.files.size(), 1u);
    EXPECT_EQ(one.files[0].path, "notes/a.md");
    EXPECT_EQ(one.files[0].issues.size(), 3u);

    // A path with no note behind it gives an empty report and not an error, and the generation
    // passed in still comes back.
    const auto missing = report("notes/gone.md", 3);
    EXPECT_TRUE(missing.files.empty());
    EXPECT_EQ(missing.generation, 3u);
    EXPECT_EQ(missing.errors + missing.warnings + missing.fixable, 0u);

    // The second path begins inside the workspace and climbs out only after its folder is
    // cancelled, so looking at the first component alone wouldn't catch it.
    for (const char* out : {"../outside.md", "notes/../../outside.md"}) {
        auto refused = collect_workspace_lint(dir.path(), std::string(out), 1, runtime->engine());
        ASSERT_FALSE(refused) << out;
        EXPECT_EQ(refused.error().message(), "path escapes work-dir") << out;
    }
}

TEST_F(Report, UnreadableNoteEndsTheReport) {
    note("notes/a.md", fine("a"));
    // The byte E9 opens a three-byte UTF-8 sequence that never continues, so the text is invalid.
    // One such file fails the whole call, although the other note is fine.
    dir.write("notes/b.md", "caf\xe9");
    auto failed = collect_workspace_lint(dir.path(), std::nullopt, 1, runtime->engine());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "read file failed: " + (dir / "notes/b.md").string());
}

// The closing report's generation: one more after a rewrite, the maximum staying the maximum.
TEST_F(Report, FixRunsReportTheNextGenerationAfterARewrite) {
    // Adding one to this value would wrap to 0, making the newest report look like the oldest.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t generation;
        bool dry_run;
        std::uint64_t reported;
        std::uint32_t fixed_files;
    } cases[] = {{7, true, 7, 0}, {7, false, 8, 1}, {kMax, false, kMax, 1}};
    for (const auto& c : cases) {
        // Written again for each case, because a real run changes the file. It lacks id and
        // created_at, which gives the two fixes expected below.
        note("notes/a.md", "---\ntitle: A\n---\nbody\n");
        WorkspaceLintFixRequest request;
        request.scope = "all_fixable";
        request.dry_run = c.dry_run;
        auto fixed = apply_workspace_lint_fix(dir.path(), c.generation, runtime->engine(), request);
        ASSERT_TRUE(fixed) << fixed.error().display_chain();
        EXPECT_EQ(fixed->fixed_files, c.fixed_files) << c.generation;
        EXPECT_EQ(fixed->fixed_issues, c.dry_run ? 0u : 2u) << c.generation;
        EXPECT_EQ(fixed->lint.generation, c.reported) << c.generation;
        // A dry run leaves the findings in place, so its closing report still lists the note;
        // after a real run the list is empty.
        EXPECT_EQ(fixed->lint.files.empty(), !c.dry_run) << c.generation;
    }
}

// The middle part names the kind of fix or finding, not the issue code: set_id goes with
// meta.id.missing. The column is added only in the second form, which tells apart several links on
// one line.
TEST(IssueIds, Forms) {
    EXPECT_EQ(issue_id("notes/a.md", "set_id", 1), "notes/a.md#set_id#1");
    EXPECT_EQ(issue_id_at("notes/a.md", "inner_link", 12, 7), "notes/a.md#inner_link#12:7");
}

// Each scope consults only its own criterion. "issues" picks the unfixable link by id, so
// fixability isn't checked there, and "issues" with only paths given picks nothing. An empty,
// unknown or differently cased scope matches nothing, even with both sets filled.
TEST(IssueScope, Selection) {
    LintIssue fixable;
    fixable.id = "a.md#set_id#1";
    fixable.path = "a.md";
    fixable.fixable = true;
    LintIssue other;
    other.id = "b.md#inner_link#3:1";
    other.path = "b.md";
    const std::set<std::string> ids{"b.md#inner_link#3:1"};
    const std::set<std::string> paths{"a.md"};
    const std::set<std::string> none;
    struct Case {
        std::string scope;
        // References to the sets above, which must outlive the table.
        const std::set<std::string>& ids;
        const std::set<std::string>& paths;
        bool fixable_matches;
        bool other_matches;
    } cases[] = {
        {"all_fixable", none, none, true, false}, {"All_fixable", none, none, false, false},
        {"issues", ids, none, false, true},       {"issues", none, paths, false, false},
        {"paths", none, paths, true, false},      {"paths", ids, none, false, false},
        {"", ids, paths, false, false},           {"everything", ids, paths, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(issue_matches_scope(fixable, c.scope, c.ids, c.paths), c.fixable_matches) << c.scope;
        EXPECT_EQ(issue_matches_scope(other, c.scope, c.ids, c.paths), c.other_matches) << c.scope;
    }
}

}  // namespace

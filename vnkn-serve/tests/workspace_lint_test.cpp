// The lint report route over a real service: the report's records, its cache by index generation
// and path as sent, what empties the cache, and the session errors of the lint, fix and post
// listing routes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "lint_notes.hpp"
#include "service_suite.hpp"
#include "support/wait_for.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// Builds small note folders, opens them in a running service and checks what the lint route
// answers. Each test writes its own temporary workspace, opens it and posts requests through the
// static helpers. Whether an answer was computed or came from the cache is told by counting file
// reads: lint_notes::forget_reads resets the count just before the request being measured, and
// lint_notes::reads gives it afterwards. The folder has to be opened before it is linted, since a
// folder that is not open is answered with an error.
class WorkspaceLint : public test_support::ServiceSuite {
protected:
    // a.md lacks an id and a creation time; b.md links nowhere; c.md is clean.
    static std::vector<fs::path> write_notes(const fs::path& root) {
        lint_notes::write(root / "__vantle/vantle.yaml", "");
        lint_notes::write(root / "a.md", lint_notes::note_without_id("A"));
        lint_notes::write(root / "b.md", lint_notes::clean_note("b", "text\n\nsee [[nowhere]] here\n"));
        lint_notes::write(root / "c.md", lint_notes::clean_note("c"));
        // These paths are the list whose reads are counted: a lint of the whole workspace that is
        // computed adds up to 3, a lint of one note to 1.
        return {root / "a.md", root / "b.md", root / "c.md"};
    }
    static Reply open(const fs::path& dir) { return call("open", dir); }
    static Reply call(const std::string& route, const fs::path& dir) {
        return api().post("/workspace/" + route, Value::object({{"workDir", dir.string()}}));
    }
    // Without a path the key is left out of the body and the whole workspace is linted. A given
    // path is sent exactly as written, which the test of cache keys depends on.
    static Reply lint(const fs::path& dir, std::optional<std::string> path = std::nullopt) {
        Value body = Value::object({{"workDir", dir.string()}});
        if (path) body.as_object()["path"] = *path;
        return api().post("/workspace/lint", body);
    }
    // The found value lives inside the local body, so it is copied out before the body goes away.
    static Value data(const Reply& r) {
        const Value body = r.json();
        const Value* d = body.find("data");
        return d ? *d : Value();
    }
    // Asks the status route, so a report's generation is compared with a number from a separate
    // answer.
    static std::uint64_t generation(const fs::path& dir) {
        return data(call("status", dir)).find("indexGeneration")->as_u64();
    }
};

TEST_F(WorkspaceLint, AnswersTheSameKeyAgainWithoutReadingANote) {
    TempWorkspace ws;
    const auto notes = write_notes(ws.root());
    ASSERT_EQ(open(ws.root()).status, 200u);

    const Reply first = lint(ws.root());
    ASSERT_EQ(first.status, 200u) << first.body;
    // The first lint has read the notes itself, so the count has to start over here for the zero
    // below to mean a cache hit.
    lint_notes::forget_reads(notes);
    const Reply again = lint(ws.root());
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(lint_notes::reads(notes), 0);
    // Another spelling of the folder is the same workspace, answered from the same entry.
    const Reply spelled = lint(ws.root() / "." / "__vantle" / "..");
    EXPECT_EQ(spelled.body, first.body);
    EXPECT_EQ(lint_notes::reads(notes), 0);

    // The paths a.md and /a.md are two keys, each computed once.
    for (const char* path : {"a.md", "/a.md"}) {
        lint_notes::forget_reads(notes);
        const Reply one = lint(ws.root(), path);
        ASSERT_EQ(one.status, 200u) << one.body;
        // One read, though the report of the whole workspace is already stored: it does not serve
        // a single path. The second round reads a.md again for "/a.md", so the path is not
        // normalised into a shared key.
        EXPECT_EQ(lint_notes::reads(notes), 1) << path;
        lint_notes::forget_reads(notes);
        EXPECT_EQ(lint(ws.root(), path).body, one.body) << path;
        EXPECT_EQ(lint_notes::reads(notes), 0) << path;
    }
}

TEST_F(WorkspaceLint, ReportsIssuesWithTheirIdsCountsAndOnlyTheKeysThatHaveValues) {
    TempWorkspace ws;
    write_notes(ws.root());
    ASSERT_EQ(open(ws.root()).status, 200u);

    const Reply r = lint(ws.root());
    // Keys in the record's order, absent ones left out.
    EXPECT_NE(r.body.find(
                  R"({"id":"a.md#set_created_at#1","code":"meta.created_at.missing","severity":"error","path":"a.md",)"
                  R"("line":1,"column":1,"message":)"),
              std::string::npos)
        << r.body;
    const Value report = data(r);
    EXPECT_EQ(report.find("generation")->as_u64(), generation(ws.root()));
    const auto& files = report.find("files")->as_array();
    // c.md has no issues and gets no entry, which leaves two files. The check is fatal because the
    // lines below index both.
    ASSERT_EQ(files.size(), 2u) << report.dump();
    EXPECT_EQ(files[0].find("path")->as_string(), "a.md");
    EXPECT_EQ(files[1].find("path")->as_string(), "b.md");

    const auto& a = files[0].find("issues")->as_array();
    ASSERT_EQ(a.size(), 2u);
    // By line, then by code.
    EXPECT_EQ(a[0].find("id")->as_string(), "a.md#set_created_at#1");
    EXPECT_EQ(a[1].find("id")->as_string(), "a.md#set_id#1");
    // A null pointer from find means the key is absent, which is different from a key holding
    // null.
    EXPECT_EQ(a[0].find("endColumn"), nullptr);
    EXPECT_EQ(a[0].find("raw"), nullptr);
    EXPECT_TRUE(a[0].find("fixPreview")->is_string());
    EXPECT_TRUE(a[0].find("fixable")->as_bool());

    const Value& link = files[1].find("issues")->as_array().at(0);
    EXPECT_EQ(link.find("id")->as_string(), "b.md#inner_link#7:5");
    EXPECT_EQ(link.find("code")->as_string(), "inner-link.unresolved");
    EXPECT_EQ(link.find("raw")->as_string(), "nowhere");
    EXPECT_EQ(link.find("fixPreview"), nullptr);
    EXPECT_FALSE(link.find("fixable")->as_bool());

    const Value& summary = *report.find("summary");
    // The total comes from the listed records, so the summary has to agree with the list it
    // accompanies.
    const std::uint64_t issues = a.size() + files[1].find("issues")->as_array().size();
    EXPECT_EQ(summary.find("errors")->as_u64() + summary.find("warnings")->as_u64(), issues);
    EXPECT_EQ(summary.find("errors")->as_u64(), 2u);
    EXPECT_EQ(summary.find("fixable")->as_u64(), 2u);
}

// A path that names no note gives the same empty report as a workspace without issues, not an
// error. Comparing the whole body also pins the key order and the zero counts.
TEST_F(WorkspaceLint, AnswersAnEmptyReportWithZeroCounts) {
    TempWorkspace ws;
    lint_notes::write(ws.root() / "__vantle/vantle.yaml", "");
    lint_notes::write(ws.root() / "c.md", lint_notes::clean_note("c"));
    ASSERT_EQ(open(ws.root()).status, 200u);
    for (std::optional<std::string> path : {std::optional<std::string>(), std::optional<std::string>("missing.md")}) {
        const Reply r = lint(ws.root(), path);
        EXPECT_EQ(r.body, R"({"ok":true,"data":{"generation":)" + std::to_string(generation(ws.root())) +
                              R"(,"files":[],"summary":{"errors":0,"warnings":0,"fixable":0}}})");
    }
}

TEST_F(WorkspaceLint, ComputesAgainForANewIndexGeneration) {
    TempWorkspace ws;
    const auto notes = write_notes(ws.root());
    ASSERT_EQ(open(ws.root()).status, 200u);
    const std::uint64_t before = data(lint(ws.root())).find("generation")->as_u64();

    // The note is changed on disk without telling the service, so the test must wait until the
    // index has noticed; a lint sent earlier could still be answered for the old generation.
    lint_notes::write(ws.root() / "c.md", lint_notes::clean_note("c", "changed\n"));
    ASSERT_TRUE(test_support::wait_for([&] { return generation(ws.root()) != before; }));
    lint_notes::forget_reads(notes);
    const Value report = data(lint(ws.root()));
    EXPECT_EQ(report.find("generation")->as_u64(), generation(ws.root()));
    // Only c.md changed, yet all three notes are read: a new generation recomputes the whole
    // report.
    EXPECT_EQ(lint_notes::reads(notes), 3);
}

// What empties the cache: the same request after the step reads the notes again, or not.
struct Emptying {
    // Selects the branch in the test by its text; a name that matches no branch runs the last one,
    // which opens the folder again.
    const char* step;
    bool empties;
};

TEST_F(WorkspaceLint, IsEmptiedBySessionChangesAndFixesButNotByReopening) {
    const std::vector<Emptying> steps = {{"open another", true},
                                         {"close and open again", true},
                                         {"reload with changed settings", true},
                                         {"fix", true},
                                         {"open again", false}};
    for (const auto& [step, empties] : steps) {
        TempWorkspace ws;
        TempWorkspace other;
        const auto notes = write_notes(ws.root());
        const auto other_notes = write_notes(other.root());
        // Written before the open, so that the reload step has loaded settings to differ from when
        // it adds a theme.
        lint_notes::write(ws.root() / "__vantle/quillo/quillo.json", R"({"preview":{"lang":"en"}})");
        ASSERT_EQ(open(ws.root()).status, 200u);
        // Fills the cache, without which the step would have nothing to empty.
        ASSERT_EQ(lint(ws.root()).status, 200u);

        const std::string name = step;
        fs::path linted = ws.root();
        const std::vector<fs::path>* watched = &notes;
        if (name == "open another") {
            // Both workspaces start at the same generation, so a kept entry would answer for it.
            const std::uint64_t mine = generation(ws.root());
            ASSERT_EQ(open(other.root()).status, 200u);
            ASSERT_EQ(generation(other.root()), mine);
            linted = other.root();
            watched = &other_notes;
        } else if (name == "close and open again") {
            ASSERT_EQ(call("close", ws.root()).status, 200u);
            ASSERT_EQ(open(ws.root()).status, 200u);
        } else if (name == "reload with changed settings") {
            lint_notes::write(ws.root() / "__vantle/quillo/quillo.json",
                              R"({"preview":{"lang":"en","theme":"other"}})");
            ASSERT_TRUE(data(call("reload", ws.root())).find("reloaded")->as_bool());
        } else if (name == "fix") {
            // This scope names no selection, so the cache has to be emptied by the fix route
            // having run, not by a rewritten note.
            const Reply fixed = api().post("/workspace/lint/fix",
                                           Value::object({{"workDir", ws.root().string()}, {"scope", "nothing"}}));
            ASSERT_EQ(fixed.status, 200u) << fixed.body;
        } else {
            ASSERT_EQ(open(ws.root()).status, 200u);
        }
        // Reset after the step, because opening, reloading or fixing may read notes too, and only
        // the reads of the next lint count.
        lint_notes::forget_reads(*watched);
        ASSERT_EQ(lint(linted).status, 200u) << step;
        EXPECT_EQ(lint_notes::reads(*watched) > 0, empties) << step;
    }
}

TEST_F(WorkspaceLint, ANoteThatCannotBeReadFailsTheLintAndStoresNothing) {
    TempWorkspace ws;
    const auto notes = write_notes(ws.root());
    lint_notes::write(ws.root() / "bad.md", "---\nid: bad\n---\n\xff\xfe\n");
    // Opening succeeds in spite of the bytes that are not UTF-8; the failure appears when a lint
    // reads the note.
    ASSERT_EQ(open(ws.root()).status, 200u);

    const std::string expected =
        "read file failed: " + (ws.root() / "bad.md").string() + ": stream did not contain valid UTF-8";
    // The second attempt would differ from the first if the failed run had left a report behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Reply r = lint(ws.root());
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.code(), "lint");
        EXPECT_EQ(r.message(), expected);
    }
    // The single files beside it still lint.
    EXPECT_EQ(lint(ws.root(), "c.md").status, 200u);
}

// Pairs a route with a function that builds its body for a folder, since the fix route takes a
// scope besides the folder.
struct RouteCall {
    const char* route;
    std::function<Value(const std::string&)> body;
};

TEST_F(WorkspaceLint, TheLintFixAndPostRoutesAnswerTheSessionErrorsFirst) {
    TempWorkspace open_one;
    TempWorkspace other;
    TempWorkspace bare(true);
    write_notes(open_one.root());
    ASSERT_EQ(open(open_one.root()).status, 200u);
    // A report held in the cache answers for the open folder only.
    ASSERT_EQ(lint(open_one.root()).status, 200u);

    const std::vector<RouteCall> routes = {
        {"/workspace/lint", [](const std::string& dir) { return Value::object({{"workDir", dir}}); }},
        {"/workspace/lint/fix",
         [](const std::string& dir) { return Value::object({{"workDir", dir}, {"scope", "all_fixable"}}); }},
        {"/workspace/posts", [](const std::string& dir) { return Value::object({{"workDir", dir}}); }},
    };
    struct Case {
        std::string dir;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {other.root().string(), "workspace_not_open", "call /workspace/open first"},
        {(other.root() / "missing").string(), "workdir_invalid", "No such file or directory"},
        {bare.root().string(), "workdir_not_found", "no `__vantle` under " + bare.root().string()},
    };
    // Each of the three routes meets each of the three folders, nine requests in all, and the
    // answer depends on the folder alone.
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            const Reply r = api().post(route.route, route.body(c.dir));
            EXPECT_EQ(r.status, 400u) << route.route << " " << c.dir;
            EXPECT_EQ(r.code(), c.code) << route.route << " " << c.dir;
            EXPECT_EQ(r.message(), c.message) << route.route << " " << c.dir;
        }
    }
}

}  // namespace

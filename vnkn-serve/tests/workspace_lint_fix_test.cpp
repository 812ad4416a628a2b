// The lint fix route over a real service: which issues a request selects, what it rewrites and
// skips, the fresh report it answers with, and a rewrite that fails part way.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "lint_notes.hpp"
#include "service_suite.hpp"
#include "support/wait_for.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// A file the file system refuses to replace while the guard lives; even for root.
class Immutable {
public:
    explicit Immutable(const fs::path& file) : file_(file) { set_ = flip(true); }
    ~Immutable() {
        if (set_) flip(false);
    }
    bool set() const { return set_; }

private:
    bool flip(bool on) const {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    fs::path file_;
    bool set_ = false;
};

class WorkspaceLintFix : public test_support::ServiceSuite {
protected:
    // a.md and b.md lack ids and creation times; c.md links nowhere on line 5, column 1.
    void SetUp() override { fresh(); }
    // A new workspace of those notes, opened.
    void fresh() {
        ws = std::make_unique<TempWorkspace>();
        lint_notes::write(root() / "__vantle/vantle.yaml", "");
        lint_notes::write(root() / "a.md", lint_notes::note_without_id("A"));
        lint_notes::write(root() / "b.md", lint_notes::note_without_id("B"));
        lint_notes::write(root() / "c.md", lint_notes::clean_note("c", "[[nowhere]]\n"));
        const Reply opened = api().post("/workspace/open", Value::object({{"workDir", root().string()}}));
        ASSERT_EQ(opened.status, 200u) << opened.body;
        generation = opened.json().find("data")->find("indexGeneration")->as_u64();
    }
    const fs::path& root() const { return ws->root(); }
    Reply fix(base::json::Object fields) const {
        fields["workDir"] = root().string();
        return api().post("/workspace/lint/fix", Value(std::move(fields)));
    }
    Reply lint() const { return api().post("/workspace/lint", Value::object({{"workDir", root().string()}})); }
    static Value data(const Reply& r) {
        const Value body = r.json();
        const Value* d = body.find("data");
        return d ? *d : Value();
    }
    // "path issueId reason" per skipped entry.
    static std::vector<std::string> skipped(const Value& answer) {
        std::vector<std::string> out;
        for (const auto& s : answer.find("skipped")->as_array())
            out.push_back(s.find("path")->as_string() + " " + s.find("issueId")->as_string() + " " +
                          s.find("reason")->as_string());
        return out;
    }
    // The paths of the files the answer's fresh report still lists.
    static std::vector<std::string> reported(const Value& answer) {
        std::vector<std::string> out;
        for (const auto& f : answer.find("lint")->find("files")->as_array()) out.push_back(f.find("path")->as_string());
        return out;
    }
    bool rewritten(const std::string& name) const {
        return lint_notes::read(root() / name) != lint_notes::note_without_id(name == "a.md" ? "A" : "B");
    }

    std::unique_ptr<TempWorkspace> ws;
    std::uint64_t generation = 0;
};

TEST_F(WorkspaceLintFix, ADryRunWritesNothingButSkipsAsARunWould) {
    const Reply r = fix({{"scope", "all_fixable"}, {"dryRun", true}, {"skipPaths", Value::array({"b.md"})}});
    ASSERT_EQ(r.status, 200u) << r.body;
    const Value answer = data(r);
    EXPECT_EQ(answer.find("fixedFiles")->as_u64(), 0u);
    EXPECT_EQ(answer.find("fixedIssues")->as_u64(), 0u);
    EXPECT_EQ(skipped(answer),
              (std::vector<std::string>{"b.md b.md#set_created_at#1 dirty_open", "b.md b.md#set_id#1 dirty_open"}));
    EXPECT_EQ(answer.find("lint")->find("generation")->as_u64(), generation);
    EXPECT_FALSE(rewritten("a.md"));
    EXPECT_FALSE(rewritten("b.md"));
}

TEST_F(WorkspaceLintFix, LeavesTheNotesInSkipPathsAlone) {
    const Value answer = data(fix({{"scope", "all_fixable"}, {"skipPaths", Value::array({"b.md"})}}));
    EXPECT_EQ(answer.find("fixedFiles")->as_u64(), 1u);
    EXPECT_EQ(answer.find("fixedIssues")->as_u64(), 2u);
    EXPECT_EQ(skipped(answer),
              (std::vector<std::string>{"b.md b.md#set_created_at#1 dirty_open", "b.md b.md#set_id#1 dirty_open"}));
    EXPECT_TRUE(rewritten("a.md"));
    EXPECT_FALSE(rewritten("b.md"));
    EXPECT_EQ(reported(answer), (std::vector<std::string>{"b.md", "c.md"}));
    EXPECT_EQ(answer.find("lint")->find("generation")->as_u64(), generation + 1);
}

// What each scope selects: the counts, the skipped entries, and the notes rewritten.
struct Selection {
    const char* scope;
    std::vector<std::string> issue_ids;
    std::vector<std::string> paths;
    std::uint64_t fixed_files;
    std::uint64_t fixed_issues;
    std::vector<std::string> skipped;
    std::vector<std::string> still_reported;
};

TEST_F(WorkspaceLintFix, SelectsByScope) {
    const std::vector<Selection> cases = {
        // One of a note's two issues selected: the note's rewrite repairs both.
        {"issues", {"a.md#set_id#1"}, {}, 1, 1, {}, {"b.md", "c.md"}},
        {"issues",
         {"c.md#inner_link#5:1"},
         {},
         0,
         0,
         {"c.md c.md#inner_link#5:1 not_fixable"},
         {"a.md", "b.md", "c.md"}},
        {"paths", {}, {"b.md"}, 1, 2, {}, {"a.md", "c.md"}},
        {"paths", {}, {"c.md"}, 0, 0, {"c.md c.md#inner_link#5:1 not_fixable"}, {"a.md", "b.md", "c.md"}},
        {"issues", {}, {"a.md"}, 0, 0, {}, {"a.md", "b.md", "c.md"}},
        {"paths", {"a.md#set_id#1"}, {}, 0, 0, {}, {"a.md", "b.md", "c.md"}},
        {"all", {}, {}, 0, 0, {}, {"a.md", "b.md", "c.md"}},
        {"All_fixable", {}, {}, 0, 0, {}, {"a.md", "b.md", "c.md"}},
    };
    for (const auto& c : cases) {
        fresh();
        ASSERT_FALSE(HasFatalFailure());
        base::json::Array ids(c.issue_ids.begin(), c.issue_ids.end());
        base::json::Array paths(c.paths.begin(), c.paths.end());
        const Reply r = fix({{"scope", c.scope}, {"issueIds", Value(ids)}, {"paths", Value(paths)}});
        ASSERT_EQ(r.status, 200u) << r.body;
        const Value answer = data(r);
        const std::string what = std::string(c.scope) + " " + answer.dump();
        EXPECT_EQ(answer.find("fixedFiles")->as_u64(), c.fixed_files) << what;
        EXPECT_EQ(answer.find("fixedIssues")->as_u64(), c.fixed_issues) << what;
        EXPECT_EQ(skipped(answer), c.skipped) << what;
        EXPECT_EQ(reported(answer), c.still_reported) << what;
        EXPECT_EQ(answer.find("lint")->find("generation")->as_u64(), generation + (c.fixed_files > 0 ? 1 : 0)) << what;
    }
}

TEST_F(WorkspaceLintFix, FixesEveryFixableIssueOfTheWorkspace) {
    const Value answer = data(fix({{"scope", "all_fixable"}}));
    EXPECT_EQ(answer.find("fixedFiles")->as_u64(), 2u);
    EXPECT_EQ(answer.find("fixedIssues")->as_u64(), 4u);
    EXPECT_TRUE(answer.find("skipped")->as_array().empty());
    EXPECT_EQ(reported(answer), (std::vector<std::string>{"c.md"}));
    EXPECT_TRUE(rewritten("a.md"));
    EXPECT_TRUE(rewritten("b.md"));
    EXPECT_NE(lint_notes::read(root() / "a.md").find("\nid: "), std::string::npos);
}

TEST_F(WorkspaceLintFix, AFailedRewriteStopsTheRunAndKeepsWhatWasWritten) {
    // Notes are rewritten in path order: a.md, then b.md.
    for (const char* refused : {"a.md", "b.md"}) {
        fresh();
        ASSERT_FALSE(HasFatalFailure());
        const Immutable guard(root() / refused);
        if (!guard.set()) GTEST_SKIP() << "the file system cannot make a file immutable here";
        const Reply before = lint();
        ASSERT_EQ(before.status, 200u) << before.body;

        const Reply r = fix({{"scope", "all_fixable"}});
        EXPECT_EQ(r.status, 400u) << r.body;
        EXPECT_EQ(r.code(), "lint_fix");
        EXPECT_EQ(r.message(),
                  "write file failed: " + (root() / refused).string() + ": Operation not permitted (os error 1)");
        EXPECT_FALSE(rewritten(refused));
        const bool first_written = std::string(refused) == "b.md";
        EXPECT_EQ(rewritten("a.md"), first_written) << refused;
        if (!first_written) {
            // Nothing changed on disk, so the report stored before the run still answers. (The index
            // may look at the refused note again for its changed attributes; the others show the hit.)
            const std::vector<fs::path> others = {root() / "b.md", root() / "c.md"};
            lint_notes::forget_reads(others);
            EXPECT_EQ(lint().body, before.body);
            EXPECT_EQ(lint_notes::reads(others), 0);
        }
    }
}

// Entries below `dir` (its git folder left out) named like the service's staging files.
std::vector<std::string> staging_entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name == ".git") it.disable_recursion_pending();
        if (name.starts_with(".quillo-tmp")) out.push_back(fs::relative(it->path(), dir).string());
    }
    return out;
}

// A service killed in the middle of a lint fix over many notes: each note is its old text or its
// fixed one, and once the next save has run nothing staged is left, beside the notes or in the
// staging folder, nor shown by git status.
TEST_F(WorkspaceLintFix, AFixKilledPartWayLeavesNothingBesideTheNotes) {
    constexpr int kNotes = 2000;
    const auto name = [](int i) {
        std::string n = std::to_string(i);
        return "notes/n" + std::string(4 - n.size(), '0') + n + ".md";
    };
    const std::string old_text = lint_notes::note_without_id("N");
    for (int i = 0; i < kNotes; ++i) lint_notes::write(root() / name(i), old_text);
    const auto in_root = [&](const std::string& route, base::json::Object fields = {}) {
        fields["workDir"] = root().string();
        return api().post(route, Value(std::move(fields)));
    };
    ASSERT_EQ(in_root("/git/init").status, 200u);
    {
        test_support::ServerProcess killed({"NO_COLOR=1"});
        const test_support::Api own(killed.port());
        ASSERT_EQ(own.post("/workspace/open", Value::object({{"workDir", root().string()}})).status, 200u);
        auto fixing = std::async(std::launch::async, [&] {
            return own.post("/workspace/lint/fix",
                            Value::object({{"workDir", root().string()}, {"scope", "all_fixable"}}));
        });
        // Notes are rewritten in path order: the first one is done, the rest under way.
        ASSERT_TRUE(test_support::wait_for([&] { return lint_notes::read(root() / name(0)) != old_text; }));
        killed.child().signal(SIGKILL);
        fixing.get();
    }
    int fixed = 0;
    for (int i = 0; i < kNotes; ++i) {
        const std::string text = lint_notes::read(root() / name(i));
        if (text == old_text) continue;
        ++fixed;
        EXPECT_NE(text.find("\nid: "), std::string::npos) << name(i) << ": " << text;
    }
    EXPECT_GE(fixed, 1);

    ASSERT_EQ(in_root("/fs/write", {{"path", "notes/saved.md"}, {"content", "saved\n"}}).status, 200u);
    EXPECT_EQ(staging_entries(root()), std::vector<std::string>{});
    const Reply status = in_root("/git/status");
    ASSERT_EQ(status.status, 200u) << status.body;
    EXPECT_EQ(status.body.find("quillo-tmp"), std::string::npos) << status.body;
}

}  // namespace

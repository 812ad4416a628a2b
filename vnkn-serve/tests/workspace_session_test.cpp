// The workspace session routes over a real service: open, reuse, status, reload, close and the
// file metadata of a post, with the support log the service writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "service_suite.hpp"
#include "support/quillo_process.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempDir;
using test_support::TempWorkspace;

// Exercises the session routes against one service process that serves the whole suite and writes
// its support log to a file the tests read back. Each test builds its own temporary workspace,
// opens it and checks the replies, the disk or the log. The service holds one session at a time,
// and the fixture closes nothing between tests, so a session can stay open until a later test
// opens its own folder. The log also grows across tests, which is why log lines are counted
// together with the workspace path.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Returns an empty string when the file cannot be opened, so a missing log shows up as a count of
// 0 and not as an error of its own.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A workspace of two published notes and one in an ignored folder.
void write_notes(const fs::path& root) {
    // An empty file is enough for the folder to open as a project. The reload test later
    // overwrites it to add a default language.
    write(root / "__vantle/vantle.yaml", "");
    write(root / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\n# Alpha\n\nfirst\n");
    write(root / "notes/beta.md", "---\nid: beta\ntitle: Beta\n---\nsecond\n");
    // Valid as a note, but its folder is ignored: it must not raise `postCount` above 2, and
    // asking for its metadata must fail.
    write(root / ".hidden/gamma.md", "---\nid: gamma\n---\nhidden\n");
}

class WorkspaceSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because `support_log()` reads `logs` to build the path handed to
        // the server.
        logs = new TempDir("quillo-support");
        server = new test_support::ServerProcess({"NO_COLOR=1", "QULLO_SUPPORT_LOG=" + support_log().string()});
    }
    static void TearDownTestSuite() {
        // The server goes before the folder that holds its log.
        delete server;
        delete logs;
    }
    static fs::path support_log() { return logs->path() / "support.log"; }
    static test_support::Api api() { return test_support::Api(server->port()); }
    // Takes the route without its prefix: "open" becomes "/workspace/open".
    static Reply call(const std::string& route, const fs::path& dir) {
        return api().post("/workspace/" + route, Value::object({{"workDir", dir.string()}}));
    }
    // Sends `path` exactly as given, so tests can pass blanks, extra slashes and `..` and see how
    // the service treats them.
    static Reply meta(const fs::path& dir, const std::string& path) {
        return api().post("/workspace/meta", Value::object({{"workDir", dir.string()}, {"path", path}}));
    }

    static inline TempDir* logs = nullptr;
    static inline test_support::ServerProcess* server = nullptr;
};

// One folder is opened under three spellings: its real path, a symbolic link and a relative path.
// All must give the same `workDir` and share one session.
TEST_F(WorkspaceSession, OpensOnceAndReusesTheSessionThroughALinkAndARelativePath) {
    TempWorkspace ws;
    write_notes(ws.root());
    TempDir links;
    fs::create_directory_symlink(ws.root(), links.path() / "via-link");

    Reply first = call("open", ws.root());
    ASSERT_EQ(first.status, 200u) << first.body;
    const Value body = first.json();
    const Value& data = *body.find("data");
    EXPECT_EQ(data.find("workDir")->as_string(), ws.root().string());
    EXPECT_EQ(data.find("postCount")->as_u64(), 2u);

    // The relative path is built from this process's current directory, so it only resolves if the
    // service runs in the same one.
    for (const fs::path& again : {links.path() / "via-link", fs::relative(ws.root(), fs::current_path())}) {
        Reply reused = call("open", again);
        ASSERT_EQ(reused.status, 200u) << reused.body;
        EXPECT_EQ(reused.json().find("data")->find("workDir")->as_string(), ws.root().string());
    }
    const std::string log = read(support_log());
    // Three opens succeeded but only one line may be logged. The path in the searched text keeps
    // other tests' workspaces out of the count.
    EXPECT_EQ(count_of(log, "workspace opened {\"workDir\":\"" + ws.root().string() + "\""), 1u) << log;

    Reply status = call("status", ws.root());
    ASSERT_EQ(status.status, 200u);
    // Comparing the whole text also catches an added or missing field. `indexGeneration` has no
    // fixed value, so it is copied from the reply and only its presence and type are really
    // checked.
    EXPECT_EQ(status.json().find("data")->dump(),
              Value::object({{"ready", true},
                             {"workDir", ws.root().string()},
                             {"indexGeneration", status.json().find("data")->find("indexGeneration")->as_u64()},
                             {"postCount", 2u},
                             {"previewReady", false},
                             {"previewActive", false},
                             {"previewUrl", nullptr}})
                  .dump());
}

TEST_F(WorkspaceSession, RefusesFoldersItCannotOpenAndAnswersForOthersAsNotOpen) {
    TempWorkspace open_one;
    TempWorkspace other;
    TempWorkspace bare(true);
    write_notes(open_one.root());
    ASSERT_EQ(call("open", open_one.root()).status, 200u);

    // A folder that does not exist gets `workdir_invalid`, while one that exists without
    // `__vantle` gets `workdir_not_found`.
    const Reply missing = call("open", open_one.root() / "missing");
    EXPECT_EQ(missing.code(), "workdir_invalid");
    const Reply no_vantle = call("open", bare.root());
    EXPECT_EQ(no_vantle.code(), "workdir_not_found");
    EXPECT_EQ(no_vantle.message(), "no `__vantle` under " + bare.root().string());

    // Status is a question and not an action: for a folder that is not open it answers 200 with
    // zeros and `ready` false, where the routes below refuse with 400.
    const Reply status = call("status", other.root());
    ASSERT_EQ(status.status, 200u);
    EXPECT_EQ(status.json().find("data")->dump(),
              Value::object({{"ready", false},
                             {"workDir", other.root().string()},
                             {"indexGeneration", 0u},
                             {"postCount", 0u},
                             {"previewReady", false},
                             {"previewActive", false},
                             {"previewUrl", nullptr}})
                  .dump());
    for (const char* route : {"reload", "events/sse"}) {
        const Reply r = call(route, other.root());
        EXPECT_EQ(r.status, 400u) << route;
        EXPECT_EQ(r.code(), "workspace_not_open") << route;
        EXPECT_EQ(r.message(), "call /workspace/open first") << route;
    }
    // `a.md` does not exist either, yet the code is about the session, so that check comes before
    // the file lookup.
    EXPECT_EQ(meta(other.root(), "a.md").code(), "workspace_not_open");
}

TEST_F(WorkspaceSession, CloseLeavesAnotherFoldersSessionAndAcceptsADeletedFolder) {
    TempWorkspace kept;
    TempWorkspace other;
    write_notes(kept.root());
    ASSERT_EQ(call("open", kept.root()).status, 200u);
    // Closing a folder that is not open answers ok and must not touch the session of `kept`.
    EXPECT_EQ(call("close", other.root()).body, R"({"ok":true})");
    EXPECT_TRUE(call("status", kept.root()).json().find("data")->find("ready")->as_bool());

    auto gone = std::make_unique<TempWorkspace>();
    // Copied out because the path is still needed after the workspace object has been destroyed.
    const std::string gone_dir = gone->root().string();
    write_notes(gone->root());
    ASSERT_EQ(call("open", gone_dir).status, 200u);
    // Opening a second folder replaces the first session, since only one is held at a time.
    EXPECT_FALSE(call("status", kept.root()).json().find("data")->find("ready")->as_bool());
    gone.reset();
    // The folder is gone from disk by now, so close has to match the session without needing the
    // path to exist.
    EXPECT_EQ(call("close", gone_dir).body, R"({"ok":true})");
    EXPECT_EQ(call("close", gone_dir).body, R"({"ok":true})");  // nothing open any more
    EXPECT_EQ(call("events/sse", kept.root()).code(), "workspace_not_open");
}

// Walks through a chain of configuration writes, each compared with the settings in use after the
// reload before it, so the order of the steps matters.
TEST_F(WorkspaceSession, ReloadRebuildsOnlyWhenTheSiteSettingsChange) {
    TempWorkspace ws;
    write_notes(ws.root());
    const fs::path config = ws.root() / "__vantle/quillo/quillo.json";
    write(config, R"({"preview":{"lang":"en"}})");
    ASSERT_EQ(call("open", ws.root()).status, 200u);

    // Posts a reload and returns its `reloaded` flag. `previewUrl` must be null each time, as no
    // preview was started.
    auto reloaded = [&] {
        const Reply r = call("reload", ws.root());
        EXPECT_EQ(r.status, 200u) << r.body;
        const Value body = r.json();
        const Value* data = body.find("data");
        EXPECT_TRUE(data->find("previewUrl")->is_null());
        return data->find("reloaded")->as_bool();
    };
    EXPECT_FALSE(reloaded());
    // Only the listen address is new. It is not a site setting, so no rebuild is expected.
    write(config, R"({"preview":{"lang":"en","listen":"127.0.0.1:19999"}})");
    EXPECT_FALSE(reloaded());
    write(config, R"({"preview":{"lang":"en","theme":"other"}})");
    EXPECT_TRUE(reloaded());
    // The new theme has become the basis for comparison, so the same file does not cause a second
    // rebuild.
    EXPECT_FALSE(reloaded());
    EXPECT_TRUE(call("status", ws.root()).json().find("data")->find("ready")->as_bool());

    // No language in the service configuration: the project's default is filled in on both sides.
    write(config, R"({"preview":{"theme":"other"}})");
    write(ws.root() / "__vantle/vantle.yaml", "default_lang: en\n");
    // The result is left unchecked: this call only brings the session up to date with both files.
    // The next one must then find no difference, which fails if the default language is filled in
    // on one side alone.
    reloaded();
    EXPECT_FALSE(reloaded());
    const std::string log = read(support_log());
    // The rebuild for the new theme must not be logged as another open.
    EXPECT_EQ(count_of(log, "workspace opened {\"workDir\":\"" + ws.root().string() + "\""), 1u);
}

TEST_F(WorkspaceSession, WritesGitAttributesIntoAGitWorkTree) {
    TempWorkspace ws;
    write_notes(ws.root());
    // An empty `.git` folder is enough to count as a work tree, but it must be there before the
    // open, which writes the attributes file.
    fs::create_directory(ws.root() / ".git");
    ASSERT_EQ(call("open", ws.root()).status, 200u);
    EXPECT_TRUE(fs::is_regular_file(ws.root() / ".gitattributes"));
}

TEST_F(WorkspaceSession, MetaAnswersThePostViewOfAFile) {
    TempWorkspace ws;
    write_notes(ws.root());
    TempDir outside;
    write(outside.path() / "x.md", "---\nid: x\n---\n");
    ASSERT_EQ(call("open", ws.root()).status, 200u);

    // Outer blanks and leading slashes are dropped, and the reply has exactly one slash: "
    // //notes/alpha.md " comes back as "/notes/alpha.md".
    const Reply alpha = meta(ws.root(), "  //notes/alpha.md ");
    ASSERT_EQ(alpha.status, 200u) << alpha.body;
    const Value body = alpha.json();
    const Value& view = *body.find("data");
    EXPECT_FALSE(view.find("id")->as_string().empty());
    EXPECT_EQ(view.find("title")->as_string(), "Alpha");
    EXPECT_EQ(view.find("path")->as_string(), "/notes/alpha.md");
    // Fields without a value are left out of the object, not sent as null; `find` returns a null
    // pointer only for a missing key.
    for (const char* absent : {"template", "prev_id", "next_id"}) EXPECT_EQ(view.find(absent), nullptr) << absent;

    // The target really exists, so the "not_found" expected for it comes from leaving the
    // workspace and not from a missing file.
    const std::string escape = fs::relative(outside.path() / "x.md", ws.root()).string();
    struct Case {
        std::string path;
        std::string code;
        std::string message;
    };
    // " /// " is empty once trimmed, and `notes` is a folder, which is reported like a missing
    // file. The hidden note does exist on disk, so it passes the file check and fails later at the
    // index, with the code `meta` and a path that starts with a slash.
    for (const Case& c : std::vector<Case>{
             {"", "path_invalid", "empty path"},
             {" /// ", "path_invalid", "empty path"},
             {"notes", "not_found", "file not found: notes"},
             {"notes/missing.md", "not_found", "file not found: notes/missing.md"},
             {escape, "not_found", "file not found: " + escape},
             {".hidden/gamma.md", "meta",
              "post not in content index: `/.hidden/gamma.md` (missing, ignored path, or parse skipped)"},
         }) {
        const Reply r = meta(ws.root(), c.path);
        EXPECT_EQ(r.status, 400u) << c.path;
        EXPECT_EQ(r.code(), c.code) << c.path;
        EXPECT_EQ(r.message(), c.message) << c.path;
    }
}

}  // namespace

// The file routes against the real service, on temporary workspaces.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/urlencode/urlencode.hpp"
#include "base/utils/utils.hpp"
#include "quillo_utils/path_segment.hpp"
#include "service_suite.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

// googletest builds a new fixture object for each test, so each one starts with its own workspace
// and cannot see files left by another.
class FsRoutes : public test_support::ServiceSuite {
protected:
    // The workspace of the test is filled in unless the fields bring a `workDir` of their own, as
    // the refusal tests do to name a missing folder.
    Reply call(const std::string& route, std::initializer_list<std::pair<const std::string, Value>> fields) const {
        Value body = Value::object(fields);
        if (!body.find("workDir")) body["workDir"] = ws.str();
        return api().post(route, body);
    }
    // Both values are encoded strictly, so slashes, blanks and plus signs in a path reach the
    // service as they were given.
    Reply raw(const std::string& rel) const {
        return api().get("/fs/raw?workDir=" + base::urlencode::urlencode_strict(ws.str()) +
                         "&path=" + base::urlencode::urlencode_strict(rel));
    }
    // The names of a listing, in order.
    std::vector<std::string> names(const std::string& rel) const {
        // A failed listing is recorded but does not stop the test; the caller gets an empty vector
        // and its own comparison fails as well.
        std::vector<std::string> out;
        auto r = call("/fs/list", {{"path", rel}});
        EXPECT_EQ(r.status, 200u) << r.body;
        // `data` and `entries` point into this value, so it has to be kept alive until the loop is
        // done.
        const Value listing = r.json();
        const auto* data = listing.find("data");
        const auto* entries = data ? data->find("entries") : nullptr;
        if (!entries) return out;
        for (const auto& e : entries->as_array()) out.push_back(e.find("name")->as_string());
        return out;
    }

    TempWorkspace ws;
};

// Folders come first and files after them, each group ordered by lower-cased name. `.git`,
// `node_modules`, `.DS_Store` and two folders inside `__vantle` are left out.
TEST_F(FsRoutes, ListingOrderAndFilters) {
    for (const char* d :
         {"zeta", "Alpha", ".git", "node_modules", "__vantle/dist", "__vantle/cache", "__vantle/theme/paper", "sub"})
        ws.mkdir(d);
    for (const char* f : {"b.md", "B.md", "a.md", ".gitignore", ".DS_Store", "sub/inner.md", ".git/config"})
        ws.write(f);
    // A link to a folder is listed with isDir false, so it sorts among the files and ends up last,
    // although `zeta` itself stands with the folders.
    sfs::create_directory_symlink(ws / "zeta", ws / "zlink");

    auto r = call("/fs/list", {});
    ASSERT_EQ(r.status, 200u) << r.body;
    auto top = names("");
    // The nine are four folders (`__vantle`, `Alpha`, `sub`, `zeta`), four files (`.gitignore`,
    // `a.md`, `b.md`, `B.md`) and the link.
    ASSERT_EQ(top.size(), 9u) << r.body;
    EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 6),
              (std::vector<std::string>{"__vantle", "Alpha", "sub", "zeta", ".gitignore", "a.md"}));
    // Both names have the same lower-case key, so their order follows the folder on disk and may
    // differ between file systems. The set compares them without an order.
    EXPECT_EQ((std::set<std::string>{top[6], top[7]}), (std::set<std::string>{"b.md", "B.md"}));
    EXPECT_EQ(top[8], "zlink");
    EXPECT_NE(r.body.find(R"({"name":"zlink","path":"zlink","isDir":false})"), std::string::npos) << r.body;
    // `rfind` with position 0 can match nowhere but at the start, which makes this a prefix test.
    // It also pins the order of the keys.
    EXPECT_EQ(r.body.rfind(
                  R"({"ok":true,"data":{"path":"","entries":[{"name":"__vantle","path":"__vantle","isDir":true},)", 0),
              0u)
        << r.body;

    EXPECT_EQ(names("__vantle"), (std::vector<std::string>{"theme"}));
    EXPECT_EQ(
        call("/fs/list", {{"path", "sub"}}).body,
        R"({"ok":true,"data":{"path":"sub","entries":[{"name":"inner.md","path":"sub/inner.md","isDir":false}]}})");
    // Asking for a left-out folder by name succeeds with no entries instead of failing. `.git`
    // really holds a `config` file here, so its empty list comes from the filter.
    for (const char* hidden : {".git", "node_modules", "__vantle/dist"})
        EXPECT_EQ(call("/fs/list", {{"path", hidden}}).json()["data"]["entries"], Value::array()) << hidden;

    auto missing = call("/fs/list", {{"path", "nope"}});
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(missing.body, R"({"ok":false,"error":{"code":"not_a_dir","message":")" + (ws / "nope").string() +
                                " is not a directory\"}}");
}

TEST_F(FsRoutes, EnvelopeIsCompactWithOkFirstAndExactEscapes) {
    ws.write("e.txt", std::string("tab\tline\nquote\" back\\ ctl\x01 slash/ \xc3\xa9"));
    auto r = call("/fs/read", {{"path", "e.txt"}});
    EXPECT_EQ(r.body,
              "{\"ok\":true,\"data\":{\"path\":\"e.txt\",\"content\":\"tab\\tline\\nquote\\\" back\\\\ ctl\\u0001 "
              "slash/ \xc3\xa9\"}}");
    EXPECT_EQ(r.headers.get("content-type").value_or(""), "application/json");
    auto del = call("/fs/delete", {{"path", "e.txt"}});
    EXPECT_EQ(del.body, R"({"ok":true})");
}

TEST_F(FsRoutes, PathsAndNewlinesAreNormalised) {
    // Blanks and slashes at the ends are dropped and the backslash becomes a slash, which leaves
    // `notes/a.md`. Both CRLF and a lone CR turn into LF. The reply carries the path and text as
    // stored, so a client can go on with those.
    auto w = call("/fs/write", {{"path", " /notes\\a.md/ "}, {"content", "one\r\ntwo\rthree\n"}});
    ASSERT_EQ(w.status, 200u) << w.body;
    EXPECT_EQ(w.body, R"({"ok":true,"data":{"path":"notes/a.md","content":"one\ntwo\nthree\n"}})");
    EXPECT_EQ(ws.read("notes/a.md"), "one\ntwo\nthree\n");

    // The file is put on disk directly, since a write through the route would have turned its
    // newlines already.
    ws.write("notes/crlf.md", "x\r\ny\r");
    EXPECT_EQ(call("/fs/read", {{"path", "notes//crlf.md"}}).body,
              R"({"ok":true,"data":{"path":"notes/crlf.md","content":"x\ny\n"}})");
    EXPECT_EQ(ws.read("notes/crlf.md"), "x\r\ny\r");  // reading changes nothing on disk

    // Upkeep on a file that is no note changes nothing but newlines.
    auto txt = call("/fs/write", {{"path", "notes/x.txt"}, {"content", "a\r\n"}, {"maintainFrontmatter", true}});
    EXPECT_EQ(txt.json()["data"]["content"], Value("a\n"));
}

// Front matter a saved or created note gets: a fresh id, times in +08:00 whatever the machine's zone.
TEST_F(FsRoutes, NotesKeepTheirFrontMatter) {
    // The pattern is that of a version 4 UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    static const std::regex id_line("id: [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // This matches either time key, so the tests below that care which one it is check the start
    // of the line too.
    static const std::regex time_line("(created|updated)_at: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00");
    // `getline` yields no extra line after a final newline, but it does yield the blank lines in
    // between. A text ending in `body\n` therefore ends with the line `body`.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::string line;
        for (std::istringstream in(text); std::getline(in, line);) out.push_back(line);
        return out;
    };

    const std::string note = "---\r\ntitle: T # kept\r\n---\r\nbody\r\n";
    // Without the upkeep flag a note gets no id and no times; newlines are the one thing changed.
    auto as_written = call("/fs/write", {{"path", "Note.MD"}, {"content", note}});
    EXPECT_EQ(as_written.json()["data"]["content"], Value("---\ntitle: T # kept\n---\nbody\n"));
    EXPECT_EQ(ws.read("Note.MD"), "---\ntitle: T # kept\n---\nbody\n");

    // With the flag, the id and two times are put ahead of the keys already there. The seven lines
    // are the opening fence, id, two times, title, closing fence and body. The comment behind the
    // title must survive, so the block cannot simply be parsed and written out again.
    auto saved = call("/fs/write", {{"path", "Note.MD"}, {"content", note}, {"maintainFrontmatter", true}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
    const std::string content = saved.json()["data"]["content"].as_string();
    // The reply has to match the disk exactly. An editor that kept its own text instead would drop
    // the new id with its next save.
    EXPECT_EQ(ws.read("Note.MD"), content);
    const auto saved_lines = lines(content);
    ASSERT_EQ(saved_lines.size(), 7u) << content;
    EXPECT_EQ(saved_lines[0], "---");
    EXPECT_TRUE(std::regex_match(saved_lines[1], id_line)) << content;
    EXPECT_TRUE(std::regex_match(saved_lines[2], time_line)) << content;
    EXPECT_TRUE(std::regex_match(saved_lines[3], time_line)) << content;
    EXPECT_EQ(saved_lines[3].rfind("updated_at: ", 0), 0u) << content;
    EXPECT_EQ(saved_lines[4], "title: T # kept");
    EXPECT_EQ(std::vector<std::string>(saved_lines.begin() + 5, saved_lines.end()),
              (std::vector<std::string>{"---", "body"}));

    auto text = call("/fs/write", {{"path", "x.txt"}, {"content", "a\r\n"}, {"maintainFrontmatter", true}});
    EXPECT_EQ(text.json()["data"]["content"], Value("a\n"));

    // Creating a note writes an id and a creation time but no `updated_at`. The text ends with the
    // closing fence and two blank lines, which makes six lines in all.
    ASSERT_EQ(call("/fs/create", {{"path", "x.md"}, {"isDir", false}}).status, 200u);
    const std::string fresh = ws.read("x.md");
    ASSERT_TRUE(fresh.ends_with("\n---\n\n\n")) << fresh;
    const auto fresh_lines = lines(fresh);
    ASSERT_EQ(fresh_lines.size(), 6u) << fresh;
    EXPECT_EQ(fresh_lines[0], "---");
    EXPECT_TRUE(std::regex_match(fresh_lines[1], id_line)) << fresh;
    EXPECT_TRUE(std::regex_match(fresh_lines[2], time_line)) << fresh;
    EXPECT_EQ(fresh_lines[2].rfind("created_at: ", 0), 0u) << fresh;
    EXPECT_EQ(fresh_lines[3], "---");
}

// Each request here must be refused with the given code, and the checks after the loop make sure
// that none of them had an effect before it was refused. The two links lead from the workspace to
// a folder outside it, one by way of the folder and one straight to the file.
TEST_F(FsRoutes, GuardRefusalsOverHttp) {
    TempWorkspace outside(true);
    outside.write("secret.txt", "secret");
    sfs::create_directory_symlink(outside.root(), ws / "out");
    sfs::create_symlink(outside / "secret.txt", ws / "secret-link");
    ws.write("inside.md", "in");

    struct Case {
        std::string route;
        Value body;
        std::string code;
    };
    // A path with `..` is refused by the text read even where it would stay inside, as in
    // `a/../inside.md`. For writes and creations the check also has to cover parents that do not
    // exist yet, such as `out/deeper`. The paths `""`, `" / "` and `"."` all mean the workspace
    // itself, which may not be deleted, and that is `path_invalid` rather than an escape. The
    // texts with a NUL are built with an explicit length, because a plain C string would end at
    // the NUL.
    const std::vector<Case> cases = {
        {"/fs/read", Value::object({{"path", "../x.md"}}), "path_escape"},
        {"/fs/read", Value::object({{"path", "a/../inside.md"}}), "path_escape"},
        {"/fs/read", Value::object({{"path", "out/secret.txt"}}), "path_escape"},
        {"/fs/read", Value::object({{"path", "secret-link"}}), "path_escape"},
        {"/fs/list", Value::object({{"path", "out"}}), "path_escape"},
        {"/fs/list", Value::object({{"path", ".."}}), "path_escape"},
        {"/fs/stat", Value::object({{"path", "out/secret.txt"}}), "path_escape"},
        {"/fs/write", Value::object({{"path", "out/new.md"}, {"content", "x"}}), "path_escape"},
        {"/fs/write", Value::object({{"path", "out/deeper/new.md"}, {"content", "x"}}), "path_escape"},
        {"/fs/write", Value::object({{"path", "../escape.md"}, {"content", "x"}}), "path_escape"},
        {"/fs/create", Value::object({{"path", "out/deeper/x.md"}, {"isDir", false}}), "path_escape"},
        {"/fs/create", Value::object({{"path", "out/d"}, {"isDir", true}}), "path_escape"},
        {"/fs/rename", Value::object({{"from", "inside.md"}, {"to", "out/stolen.md"}}), "path_escape"},
        {"/fs/rename", Value::object({{"from", "out/secret.txt"}, {"to", "taken.txt"}}), "path_escape"},
        {"/fs/delete", Value::object({{"path", "out/secret.txt"}}), "path_escape"},
        {"/fs/delete", Value::object({{"path", "../x"}}), "path_escape"},
        {"/fs/delete", Value::object({{"path", ""}}), "path_invalid"},
        {"/fs/delete", Value::object({{"path", " / "}}), "path_invalid"},
        {"/fs/delete", Value::object({{"path", "."}}), "path_invalid"},
        {"/fs/file-meta", Value::object({{"path", "out/secret.md"}}), "path_escape"},
        {"/fs/read", Value::object({{"path", "x"}, {"workDir", (ws / "missing").string()}}), "workdir_invalid"},
        {"/fs/list", Value::object({{"workDir", (ws / "missing").string()}}), "workdir_invalid"},
        {"/fs/delete", Value::object({{"path", "x"}, {"workDir", (ws / "missing").string()}}), "workdir_invalid"},
        // A NUL byte would cut the name short where the system reads it.
        {"/fs/read", Value::object({{"path", std::string("inside.md\0x", 11)}}), "path_invalid"},
        {"/fs/read", Value::object({{"path", "inside.md"}, {"workDir", ws.str() + std::string("\0x", 2)}}),
         "path_invalid"},
        {"/fs/write", Value::object({{"path", "n.md"}, {"content", "x"}, {"workDir", ws.str() + std::string(1, '\0')}}),
         "path_invalid"},
    };
    for (const auto& c : cases) {
        Value body = c.body;
        // A case that brings its own `workDir` keeps it; overwriting it would turn the
        // `workdir_invalid` rows into requests on a good workspace.
        if (!body.find("workDir")) body["workDir"] = ws.str();
        auto r = api().post(c.route, body);
        EXPECT_EQ(r.status, 400u) << c.route << " " << body.dump() << " " << r.body;
        EXPECT_EQ(r.code(), c.code) << c.route << " " << body.dump() << " " << r.body;
    }
    // In a query the NUL travels as an escape, so this covers the way through the URL decoder as
    // well.
    auto nul_raw = api().get("/fs/raw?workDir=" + base::urlencode::urlencode_strict(ws.str() + std::string(1, '\0')) +
                             "&path=inside.md");
    EXPECT_EQ(nul_raw.status, 400u) << nul_raw.body;
    EXPECT_EQ(nul_raw.code(), "path_invalid");
    // Had the last case been cut at its NUL, the path would have named the real workspace and
    // `n.md` would now exist.
    EXPECT_FALSE(sfs::exists(ws / "n.md"));
    EXPECT_EQ(outside.read("secret.txt"), "secret");
    // `secret.txt` is still the one entry outside, so no write, creation or rename got through the
    // link.
    EXPECT_EQ(std::distance(sfs::directory_iterator(outside.root()), sfs::directory_iterator()), 1);
    EXPECT_EQ(ws.read("inside.md"), "in");

    // An absolute path is taken relative to the work-dir.
    auto abs = call("/fs/read", {{"path", "/etc/hostname"}});
    // The leading slash is dropped, so the path names `etc/hostname` below the workspace, where
    // there is no such file. The message shows the joined path.
    EXPECT_EQ(abs.code(), "not_a_file");
    EXPECT_EQ(abs.message(), (ws / "etc/hostname").string() + " is not a file");

    // Refused names of new entries, with the path rules' own messages.
    for (const char* bad :
         {"CON", "a/aux.txt", "x?.md", "ends-with-dot.", "a//b/./c.md", "tab\there.md", "a/../b.md"}) {
        // The expected text comes from the validator itself, so the test follows any change of
        // wording. The assertion comes first because `error()` may be read only on a failed
        // result.
        auto expected = vnkn_serve::path_segment::validate_rel_path_segments(bad);
        ASSERT_FALSE(expected) << bad;
        auto created = call("/fs/create", {{"path", bad}, {"isDir", false}});
        EXPECT_EQ(created.code(), "path_invalid") << bad;
        EXPECT_EQ(created.message(), expected.error().message) << bad;
        // `inside.md` exists, so the refusal can come only from the new name. Here `a/../b.md` is
        // `path_invalid`, not `path_escape`, since the rules for names answer before the path is
        // resolved.
        auto renamed = call("/fs/rename", {{"from", "inside.md"}, {"to", bad}});
        EXPECT_EQ(renamed.code(), "path_invalid") << bad;
    }
    EXPECT_EQ(call("/fs/create", {{"path", ""}, {"isDir", true}}).message(), "empty path");
}

// Delete and rename act on the link itself and never on what it points to. The last component of
// the path must therefore stay unresolved, while links in its parents are still followed and
// checked.
TEST_F(FsRoutes, LinksAreDeletedAndMovedThemselves) {
    TempWorkspace outside(true);
    outside.write("keep.txt", "keep");
    sfs::create_directory_symlink(outside.root(), ws / "out");
    // This link points at the workspace root. If the delete below followed it, the whole workspace
    // would be lost.
    sfs::create_directory_symlink(ws.root(), ws / "rootlink");
    ws.write("target.md", "t");
    sfs::create_symlink("target.md", ws / "alias.md");

    EXPECT_EQ(call("/fs/rename", {{"from", "alias.md"}, {"to", "moved/alias.md"}}).status, 200u);
    // `is_symlink` does not follow the link. That matters here, because the relative target
    // `target.md` no longer resolves from inside `moved`, and `exists` would report false.
    EXPECT_TRUE(sfs::is_symlink(ws / "moved/alias.md"));
    EXPECT_EQ(ws.read("target.md"), "t");

    EXPECT_EQ(call("/fs/delete", {{"path", "out"}}).body, R"({"ok":true})");
    EXPECT_EQ(outside.read("keep.txt"), "keep");
    ws.mkdir("folder/sub");
    // A link deep inside a deleted folder is the harder case: the recursive removal has to unlink
    // it without going down into the outside folder.
    sfs::create_directory_symlink(outside.root(), ws / "folder/sub/out");
    EXPECT_EQ(call("/fs/delete", {{"path", "folder"}}).body, R"({"ok":true})");
    EXPECT_FALSE(sfs::exists(ws / "folder"));
    EXPECT_EQ(outside.read("keep.txt"), "keep");
    EXPECT_EQ(call("/fs/delete", {{"path", "rootlink"}}).body, R"({"ok":true})");
    EXPECT_EQ(ws.read("target.md"), "t");
    // The workspace's own folder is still there, so removing `rootlink` took the link and not the
    // root behind it.
    EXPECT_TRUE(sfs::is_directory(ws / "__vantle"));
}

TEST_F(FsRoutes, CreateRenameDeleteStat) {
    // Missing parents are made along the way, for folders as well as for files.
    auto folder = call("/fs/create", {{"path", "a/b/c"}, {"isDir", true}});
    EXPECT_EQ(folder.body, R"({"ok":true,"data":{"name":"c","path":"a/b/c","isDir":true}})");
    auto file = call("/fs/create", {{"path", "x/y/new.txt"}, {"isDir", false}});
    EXPECT_EQ(file.body, R"({"ok":true,"data":{"name":"new.txt","path":"x/y/new.txt","isDir":false}})");
    // A file that is no note starts empty; front matter is written for markdown names.
    EXPECT_EQ(sfs::file_size(ws / "x/y/new.txt"), 0u);
    EXPECT_EQ(call("/fs/create", {{"path", "x/y/note.md"}, {"isDir", false}}).status, 200u);
    EXPECT_TRUE(sfs::is_regular_file(ws / "x/y/note.md"));

    ws.write("full.md", "precious");
    // Whatever stands at the path blocks the creation, whether a file or a folder is asked for.
    // The content is checked afterwards, since opening the file for writing would already have
    // emptied it.
    for (bool dir : {false, true}) {
        auto again = call("/fs/create", {{"path", "full.md"}, {"isDir", dir}});
        EXPECT_EQ(again.code(), "exists");
        EXPECT_EQ(again.message(), "full.md already exists");
        EXPECT_EQ(call("/fs/create", {{"path", "a/b"}, {"isDir", dir}}).code(), "exists");
    }
    EXPECT_EQ(ws.read("full.md"), "precious");

    // Renaming a file to its own name counts as an occupied target and is not treated as a success
    // without effect.
    EXPECT_EQ(call("/fs/rename", {{"from", "full.md"}, {"to", "full.md"}}).code(), "exists");
    ws.write("other.md", "other");
    EXPECT_EQ(call("/fs/rename", {{"from", "full.md"}, {"to", "other.md"}}).message(), "other.md already exists");
    EXPECT_EQ(ws.read("other.md"), "other");
    EXPECT_EQ(call("/fs/rename", {{"from", "ghost.md"}, {"to", "g.md"}}).message(), "ghost.md not found");
    // The target's folders `deep/er` do not exist yet and are made by the rename.
    auto moved = call("/fs/rename", {{"from", "full.md"}, {"to", "deep/er/full.md"}});
    EXPECT_EQ(moved.body, R"({"ok":true,"data":{"name":"full.md","path":"deep/er/full.md","isDir":false}})");
    EXPECT_EQ(ws.read("deep/er/full.md"), "precious");
    EXPECT_EQ(call("/fs/rename", {{"from", "a"}, {"to", "z"}}).json()["data"]["isDir"], Value(true));

    // A folder cannot go inside itself; the folders made for it are taken back.
    auto into_itself = call("/fs/rename", {{"from", "z"}, {"to", "z/new/inside"}});
    EXPECT_EQ(into_itself.code(), "io") << into_itself.body;
    // `z/new` had to be made before the move could be tried, so its absence shows the cleanup
    // after the failure. The line below shows that the folder itself stayed where it was.
    EXPECT_FALSE(sfs::exists(ws / "z/new"));
    EXPECT_TRUE(sfs::is_directory(ws / "z/b/c"));

    auto st = call("/fs/stat", {{"path", "deep/er/full.md"}});
    // `precious` is eight bytes long.
    EXPECT_EQ(st.json()["data"]["size"], Value(8u));
    EXPECT_EQ(st.json()["data"]["isDir"], Value(false));
    const auto mtime = st.json()["data"]["mtimeMs"].as_u64();
    // The file clock may count from another epoch than the system clock. The difference between
    // their current times is subtracted to bring the file's time to Unix milliseconds. The two
    // clocks are read one after the other, so a second of tolerance is allowed.
    const auto on_disk = std::chrono::duration_cast<std::chrono::milliseconds>(
        sfs::last_write_time(ws / "deep/er/full.md").time_since_epoch() -
        (sfs::file_time_type::clock::now().time_since_epoch() - std::chrono::system_clock::now().time_since_epoch()));
    // Both sides are made signed first; an unsigned difference would wrap round whenever the
    // file's time came out later.
    EXPECT_LE(std::abs(static_cast<long long>(mtime) - static_cast<long long>(on_disk.count())), 1000);
    EXPECT_EQ(call("/fs/stat", {{"path", "z"}}).json()["data"]["isDir"], Value(true));
    EXPECT_EQ(call("/fs/stat", {{"path", "nope"}}).message(), "nope not found");

    EXPECT_EQ(call("/fs/delete", {{"path", "z"}}).body, R"({"ok":true})");
    EXPECT_FALSE(sfs::exists(ws / "z"));
    EXPECT_EQ(call("/fs/delete", {{"path", "z"}}).message(), "z not found");
    // The four are `__vantle`, `x`, `other.md` and `deep`; `a` became `z` and was deleted.
    EXPECT_EQ(std::distance(sfs::directory_iterator(ws.root()), sfs::directory_iterator()), 4);  // no leftovers
}

// A folder is not found as a note even when its name ends in `.md`, and an existing file of
// another type gets a message of its own.
TEST_F(FsRoutes, FileMetaRefusals) {
    ws.mkdir("folder.md");
    ws.write("notes/x.txt", "x");
    EXPECT_EQ(call("/fs/file-meta", {{"path", "folder.md"}}).message(), "folder.md not found");
    EXPECT_EQ(call("/fs/file-meta", {{"path", "notes/x.txt"}}).message(), "notes/x.txt is not markdown");
    EXPECT_EQ(call("/fs/file-meta", {{"path", "missing.md"}}).code(), "not_found");
}

TEST_F(FsRoutes, FileMetaOfNotes) {
    ws.write("blog/My Post.md", "Intro *text* here.\n");
    ws.write("blog/own.md", "---\nid: abc\ntitle: Own\nsummary: S\ntags: [Music/Jazz, x]\n---\n# Ignored? no\n");
    ws.write("bad.md", "---\n- a\n---\nx\n");
    auto plain = call("/fs/file-meta", {{"path", "blog/My Post.md"}});
    ASSERT_EQ(plain.status, 200u) << plain.body;
    // Without an id in the front matter, the id is the first 12 hex digits of the SHA-256 of the
    // path with a leading slash. It therefore changes when the note is moved. The title falls back
    // to the file name without its extension, and the summary is the text with its markup removed.
    EXPECT_EQ(plain.json()["data"], Value::object({{"id", base::utils::sha256("/blog/My Post.md").substr(0, 12)},
                                                   {"title", "My Post"},
                                                   {"summary", "Intro text here."},
                                                   {"tags", Value::array()},
                                                   {"hasExplicitId", false}}));
    auto own = call("/fs/file-meta", {{"path", "blog/own.md"}});
    ASSERT_EQ(own.status, 200u) << own.body;
    // An explicit id is hashed and cut in the same way, so `abc` itself never appears in the
    // reply. The heading wins over the title in the front matter. The nested tag `Music/Jazz`
    // gives its parent `Music` as well as `Music__Jazz`, with the slash replaced.
    EXPECT_EQ(own.json()["data"], Value::object({{"id", base::utils::sha256("abc").substr(0, 12)},
                                                 {"title", "Ignored? no"},
                                                 {"summary", "S"},
                                                 {"tags", Value::array({"Music", "Music__Jazz", "x"})},
                                                 {"hasExplicitId", true}}));
    // The front matter is valid YAML but a list where a map is needed. The message quotes the
    // block, including its newline, before giving the reason.
    auto bad = call("/fs/file-meta", {{"path", "bad.md"}});
    EXPECT_EQ(bad.code(), "meta");
    EXPECT_EQ(bad.message(), "parse doc mete content failed: - a\n: invalid type: sequence, expected a map");
}

// The `workDir` here is the bare name `w`, yet the replies speak of the form and not of the
// workspace, which shows that the body is read first.
TEST_F(FsRoutes, FormsAreReadBeforeTheRouteRuns) {
    const std::string data = "Failed to deserialize the JSON body into the target type: ";
    auto r = api().post_text("/fs/read", R"({"workDir":"w"})");
    EXPECT_EQ(r.status, 422u);
    EXPECT_EQ(r.body, data + "missing field `path` at line 1 column 15");
    // The path of a listing may be left out, as `ListingOrderAndFilters` does, but null is not
    // taken as absence.
    EXPECT_EQ(api().post_text("/fs/list", R"({"workDir":"w","path":null})").body,
              data + "path: invalid type: null, expected a string at line 1 column 26");
    EXPECT_EQ(api().post_text("/fs/create", R"({"workDir":"w","path":"p","isDir":"true"})").body,
              data + R"(isDir: invalid type: string "true", expected a boolean at line 1 column 40)");
    EXPECT_EQ(api().post_text("/fs/rename", R"({"workDir":"w"})").body,
              data + "missing field `from` at line 1 column 15");
    EXPECT_EQ(api().post_text("/fs/list", "[]").body,
              data + "invalid length 0, expected struct ListDirForm with 2 elements at line 1 column 2");
    // An array with one element too many gives 400, whereas one that is too short gives 422.
    EXPECT_EQ(api().post_text("/fs/list", R"(["a","b","c"])").status, 400u);

    // The array form of a write: three texts make a complete form.
    auto w = api().post("/fs/write", Value::array({ws.str(), "arr.md", "text"}));
    EXPECT_EQ(w.status, 200u) << w.body;
    EXPECT_EQ(ws.read("arr.md"), "text");
    // Two texts leave out the content, which has no default; the upkeep flag missing from the
    // request above does have one.
    EXPECT_EQ(api().post("/fs/write", Value::array({ws.str(), "arr.md"})).status, 422u);
}

TEST_F(FsRoutes, RawFiles) {
    ws.write("img/PHOTO.JPG", "jpeg-bytes");
    ws.write("note.md", "# note");
    ws.write("a b.md", "blank");
    ws.write("archive.tar.gz", "gz");
    ws.write(".png", "p");
    ws.mkdir("folder");

    // The type is found in spite of the upper-case extension. The other headers must come with the
    // raw reply too: `nosniff` keeps a browser from choosing another type, and the `sandbox`
    // policy restricts the content if it is opened as a page.
    auto photo = raw("img/PHOTO.JPG");
    EXPECT_EQ(photo.status, 200u);
    EXPECT_EQ(photo.body, "jpeg-bytes");
    EXPECT_EQ(photo.headers.get("content-type").value_or(""), "image/jpeg");
    EXPECT_EQ(photo.headers.get("cache-control").value_or(""), "private, no-cache");
    EXPECT_EQ(photo.headers.get("content-disposition").value_or(""), "inline");
    EXPECT_EQ(photo.headers.get("x-content-type-options").value_or(""), "nosniff");
    EXPECT_EQ(photo.headers.get("content-security-policy").value_or(""), "sandbox");
    EXPECT_EQ(photo.headers.get("access-control-allow-origin").value_or(""), "*");
    // These have no known type and are sent as plain bytes, the hidden file `.png` among them.
    for (const char* f : {"note.md", "archive.tar.gz", ".png"})
        EXPECT_EQ(raw(f).headers.get("content-type").value_or(""), "application/octet-stream") << f;

    // ".." that stays inside is served raw, but refused by the text read.
    EXPECT_EQ(raw("img/../note.md").body, "# note");
    EXPECT_EQ(call("/fs/read", {{"path", "img/../note.md"}}).code(), "path_escape");
    EXPECT_EQ(raw("../x").code(), "path_escape");

    // The leading blank is kept as part of the name, unlike in a write, where blanks at the ends
    // are trimmed. A missing file gives 404 here, while the folder below gives 400.
    auto missing = raw(" nope.md");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.message(), " nope.md not found");
    auto dir = raw("folder");
    EXPECT_EQ(dir.status, 400u);
    EXPECT_EQ(dir.message(), (ws / "folder").string() + " is not a file");

    const std::string q = "/fs/raw?workDir=" + base::urlencode::urlencode_strict(ws.str());
    // This query is put together by hand because `raw` would encode the blank and never send a
    // `+`.
    EXPECT_EQ(api().get(q + "&path=a+b.md").body, "blank");
    EXPECT_EQ(api().get(q + "&path=note.md&path=x").body, "Failed to deserialize query string: duplicate field `path`");
    auto no_work_dir = api().get("/fs/raw?path=x");
    EXPECT_EQ(no_work_dir.status, 400u);
    EXPECT_EQ(no_work_dir.body, "Failed to deserialize query string: missing field `workDir`");
    EXPECT_EQ(api().get("/fs/raw").body, "Failed to deserialize query string: missing field `workDir`");
    EXPECT_EQ(api().get("/fs/raw?workDir=/nowhere-at-all&path=x").code(), "workdir_invalid");

    // The workspace-content route: the root is one encoded segment, the rest a path.
    const std::string root = "/ws/content/" + base::urlencode::urlencode_strict(ws.str());
    EXPECT_EQ(api().get(root + "/img/PHOTO.JPG").body, "jpeg-bytes");
    // An extra slash before the path is tolerated, but slashes with nothing behind them leave an
    // empty path, which is refused with 400.
    EXPECT_EQ(api().get(root + "//img/PHOTO.JPG").body, "jpeg-bytes");
    EXPECT_EQ(api().get(root + "/a%20b.md").body, "blank");
    auto empty = api().get(root + "//");
    EXPECT_EQ(empty.status, 400u);
    EXPECT_EQ(empty.body, R"({"ok":false,"error":{"code":"not_a_file","message":"empty content path"}})");
    EXPECT_EQ(api().get(root + "/nope.png").status, 404u);
}

TEST_F(FsRoutes, LargeRawFilesArriveWhole) {
    std::string big;
    big.reserve(5 * 1024 * 1024);
    // The text is a running count, so a block that is lost, repeated or out of place changes the
    // content. A single repeated letter would hide a swap. The last number may carry the size
    // slightly past 5 MiB, and the length is therefore compared with `big.size()`.
    for (std::size_t i = 0; big.size() < 5 * 1024 * 1024; ++i) big += std::to_string(i) + ",";
    ws.write("media/clip.mp4", big);
    auto r = raw("media/clip.mp4");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.headers.get("content-type").value_or(""), "video/mp4");
    EXPECT_EQ(r.headers.get("content-length").value_or(""), std::to_string(big.size()));
    // A plain comparison is used because `EXPECT_EQ` would print both texts of 5 MiB on a failure.
    EXPECT_TRUE(r.body == big);
}

TEST_F(FsRoutes, ConcurrentWritesLeaveOneWholeContent) {
    constexpr int kWriters = 8;
    constexpr int kRounds = 6;
    std::vector<std::string> contents;
    // Each content is 300 KiB of one letter, `a` to `h`. A read that caught a half-written file,
    // or parts from two writers, would equal none of them.
    for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(300 * 1024, static_cast<char>('a' + i)));
    // The file has to exist before the reader starts, or its first reads would fail and count as
    // bad.
    ws.write("shared.md", contents[0]);

    // The threads only count, and the results are compared after they have been joined.
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            auto r = call("/fs/read", {{"path", "shared.md"}});
            const Value v = r.json();
            const auto* data = v.find("data");
            // A reply without data gives an empty text, which matches no content, so a failed read
            // counts as a bad one.
            const std::string got = data ? data->find("content")->as_string() : "";
            if (std::find(contents.begin(), contents.end(), got) == contents.end()) ++bad_reads;
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int i = 0; i < kWriters; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run.
        // `contents` is shared by reference, which works since it is no longer changed.
        writers.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                auto r = call("/fs/write", {{"path", "shared.md"}, {"content", contents[i]}});
                if (r.status != 200) ++failures;
            }
        });
    }
    // The writers are joined before the reader is told to stop, so reading goes on for as long as
    // anything is being written.
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    // Without this check a reader that never got a turn would let the test pass with no bad reads.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    const std::string final_content = ws.read("shared.md");
    // Any writer may come last, so the test asks for one whole content and not for a certain one.
    EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(sfs::directory_iterator(ws.root()), sfs::directory_iterator()), 2);
}

}  // namespace

namespace {

// This test starts a service of its own, because the log path is handed over in the environment
// when the process starts. The log lies in a second folder, apart from the workspace being
// changed.
TEST(FsRoutesSupportLog, RenamesAreRecorded) {
    TempWorkspace ws;
    TempWorkspace logs(true);
    const std::string log_file = (logs / "support.log").string();
    test_support::ServerProcess server({"NO_COLOR=1", "QULLO_SUPPORT_LOG=" + log_file});
    test_support::Api api(server.port());
    ws.write("a.md", "a");
    ws.write("taken.md", "t");
    auto post = [&](const char* from, const char* to) {
        return api.post("/fs/rename", Value::object({{"workDir", ws.str()}, {"from", from}, {"to", to}}));
    };
    EXPECT_EQ(post("a.md", "b.md").status, 200u);
    EXPECT_EQ(post("ghost.md", "c.md").code(), "not_found");
    EXPECT_EQ(post("b.md", "taken.md").code(), "exists");
    // The log is read straight after the last reply without waiting, so a rename has to be
    // recorded by the time it is answered.
    const std::string log = logs.read("support.log");
    // The search starts at the `Z` that ends the time stamp, which leaves the changing part out.
    // Refused renames are logged as errors with the same code as in the reply, and successful ones
    // as operations.
    EXPECT_NE(log.find("Z [sidecar][ops] fs rename ok from=a.md to=b.md\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Z [sidecar][error] fs rename failed from=ghost.md to=c.md code=not_found\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Z [sidecar][error] fs rename failed from=b.md to=taken.md code=exists\n"), std::string::npos)
        << log;
}

}  // namespace

/*
 * Runs the guards that turn a user's relative path into a path inside the work-dir, against a
 * folder full of links that lead in, out, nowhere and in circles. safe_join refuses every ".."
 * step, safe_join_resolved folds them first, and safe_join_entry leaves a link at the end
 * unresolved. The fixture builds the same tree for each test, and the checks compare either the
 * returned path or the error code. The final test does so while another thread keeps swapping the
 * file.
 */
#include "quillo_utils/safe_join.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/temp_dir.hpp"

using test_support::TempDir;
using namespace vnkn_serve::fs;
namespace sfs = std::filesystem;

namespace {

// outer/ws is the work-dir; outer/outside and outer/ws-old lie beside it.
class SafeJoin : public ::testing::Test {
protected:
    // ws and outside are made inside outer, which is declared first and therefore exists before
    // them and is removed after them.
    SafeJoin() : ws(outer.mkdir("ws")), outside(outer.mkdir("outside")) {
        outer.write("ws/notes/a.md", "a");
        outer.write("ws/b.md", "b");
        outer.write("outside/secret.md", "s");
        // ws-old begins with the characters of ws, so a guard that compared paths as plain text
        // would take it for something inside.
        outer.write("ws-old/a.md", "old");
        sfs::create_directory_symlink(outside, ws / "out");                // leads outside
        sfs::create_directory_symlink(ws / "notes", ws / "inlink");        // stays inside
        sfs::create_symlink(ws / "notes/a.md", ws / "alias.md");           // file inside
        sfs::create_symlink(outer.path() / "ws-old/a.md", ws / "old.md");  // sibling with a common prefix
        sfs::create_symlink(outer.path() / "nowhere", ws / "dangling");    // target missing
        sfs::create_symlink(outside / "nothing-yet.md", ws / "dangling-out");
        sfs::create_directory_symlink(ws, ws / "self");  // the work-dir itself
        // The link points at itself, so resolving it can never reach a file.
        sfs::create_symlink(ws / "loop", ws / "loop");
    }

    // Puts success and the error codes into one string, so a table row can expect either.
    static std::string code_of(const FsResult<sfs::path>& r) { return r ? std::string("ok") : r.error().code; }

    TempDir outer;
    sfs::path ws;
    sfs::path outside;
};

}  // namespace

TEST_F(SafeJoin, EmptyPathsGiveTheCanonicalWorkDir) {
    for (const char* rel : {"", "   ", "/", "\\", ".", "./."}) {
        // The result is canonical, so comparing it with ws relies on the temporary folder's own
        // path containing no links.
        EXPECT_EQ(safe_join(ws, rel).value(), ws) << rel;
        EXPECT_EQ(safe_join_resolved(ws, rel).value(), ws) << rel;
    }
}

TEST_F(SafeJoin, AcceptedPathsInside) {
    struct Case {
        std::string rel;
        sfs::path strict, resolved;  // empty: refused
    };
    // Existing paths come back with their links resolved, so inlink/a.md gives notes/a.md. A
    // missing one keeps its joined spelling, so inlink/new.md stays as it is. With "..", a/../b.md
    // folds to b.md in the resolved guard although no folder a exists, while the strict guard
    // refuses it.
    const Case cases[] = {
        {" /notes\\a.md/ ", ws / "notes/a.md", ws / "notes/a.md"},
        {"./b.md", ws / "b.md", ws / "b.md"},
        {"notes/./a.md", ws / "notes/a.md", ws / "notes/a.md"},
        {"new/deeper/x.md", ws / "new/deeper/x.md", ws / "new/deeper/x.md"},
        {"...", ws / "...", ws / "..."},
        {"~draft.md", ws / "~draft.md", ws / "~draft.md"},
        {"alias.md", ws / "notes/a.md", ws / "notes/a.md"},  // resolved to the target
        {"inlink/a.md", ws / "notes/a.md", ws / "notes/a.md"},
        {"inlink/new.md", ws / "inlink/new.md", ws / "inlink/new.md"},  // missing: joined form
        {"a/../b.md", {}, ws / "b.md"},
        {"notes/../notes/a.md", {}, ws / "notes/a.md"},
        {"a/..", {}, ws},
        {"b.md/x.md", ws / "b.md/x.md", ws / "b.md/x.md"},  // beneath a file: missing
        {"self/self/inlink/a.md", ws / "notes/a.md", ws / "notes/a.md"},
        {"self/inlink/deeper/x.md", ws / "self/inlink/deeper/x.md", ws / "self/inlink/deeper/x.md"},
    };
    for (const auto& c : cases) {
        // "refused" replaces the path after an error, so a wrong refusal fails the comparison and
        // is printed with its row.
        const auto strict = safe_join(ws, c.rel);
        if (c.strict.empty()) {
            EXPECT_EQ(code_of(strict), "path_escape") << c.rel;
        } else {
            EXPECT_EQ(strict.value_or("refused"), c.strict) << c.rel;
        }
        EXPECT_EQ(safe_join_resolved(ws, c.rel).value_or("refused"), c.resolved) << c.rel;
    }
    EXPECT_FALSE(sfs::exists(ws / "new"));  // the guards create nothing
}

TEST_F(SafeJoin, EveryWayOutIsRefused) {
    struct Case {
        std::string rel, strict, resolved;
    };
    // Folding happens on the text: a/../../x goes one step up too many and is refused without
    // looking at the disk. The row with a zero byte passes its length of 3, since the string would
    // otherwise end at the zero and become a plain "a".
    const Case cases[] = {
        {"..", "path_escape", "path_escape"},
        {"../outside/secret.md", "path_escape", "path_escape"},
        {"notes/../../outside", "path_escape", "path_escape"},
        {"a/../../x", "path_escape", "path_escape"},
        {"out", "path_escape", "path_escape"},
        {"out/secret.md", "path_escape", "path_escape"},
        {"out/x.md", "path_escape", "path_escape"},
        {"out/new/deeper/x.md", "path_escape", "path_escape"},
        {"old.md", "path_escape", "path_escape"},
        {"self/../outside/secret.md", "path_escape", "ok"},  // ".." is lexical: ws/outside/...
        {"inlink/../../outside/secret.md", "path_escape", "path_escape"},
        // Dangling links: the missing target cannot be checked, so the strict guard refuses;
        // the lenient one reports the link itself as missing, never a path beneath it.
        {"dangling", "path_invalid", "ok"},
        {"dangling-out", "path_invalid", "ok"},
        {"dangling/x.md", "path_invalid", "path_invalid"},
        {"dangling-out/x.md", "path_invalid", "path_invalid"},
        {"loop", "path_invalid", "ok"},
        {std::string("a\0b", 3), "path_invalid", "path_invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_of(safe_join(ws, c.rel)), c.strict) << c.rel;
        EXPECT_EQ(code_of(safe_join_resolved(ws, c.rel)), c.resolved) << c.rel;
    }
    EXPECT_EQ(safe_join(ws, "..").error().message, "path escapes work-dir");
    EXPECT_EQ(safe_join(ws, "dangling").error().message, "No such file or directory (os error 2)");
    // The lenient guard hands back the link's own path, not the place it points at.
    EXPECT_EQ(safe_join_resolved(ws, "dangling").value(), ws / "dangling");
}

TEST_F(SafeJoin, WorkDirGivenThroughALinkOrRelatively) {
    const sfs::path via = outer.path() / "via";
    sfs::create_directory_symlink(ws, via);
    // The answer is spelt from the real ws, not from via, so paths obtained through different
    // links to one work-dir compare equal.
    EXPECT_EQ(safe_join(via, "notes/a.md").value(), ws / "notes/a.md");
    EXPECT_EQ(safe_join(via, "fresh.md").value(), ws / "fresh.md");
    // The path would lead back into the work-dir, but ".." is refused whatever it leads to.
    EXPECT_EQ(code_of(safe_join(via, "../ws/b.md")), "path_escape");

    // The current folder belongs to the whole process, so it is put back before the result is
    // read; a failing value() then cannot leave later tests in the wrong folder.
    const sfs::path cwd = sfs::current_path();
    sfs::current_path(outer.path());
    const auto relative = safe_join("ws", "b.md");
    sfs::current_path(cwd);
    EXPECT_EQ(relative.value(), ws / "b.md");
}

TEST_F(SafeJoin, MissingWorkDir) {
    // The second call has an empty path, which must not hide the missing work-dir. The code
    // differs from path_invalid, so callers can tell a bad work-dir from a bad path.
    for (const auto& r : {safe_join(outer.path() / "gone", "a.md"), safe_join_resolved(outer.path() / "gone", "")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (FsError{"workdir_invalid", "No such file or directory (os error 2)"}));
    }
}

TEST_F(SafeJoin, EntriesNameTheLinkAndNeverTheWorkDir) {
    // A link to the work-dir resolves to it: a delete through the strict guard would hit the
    // whole workspace, which is what the entry guard and is_work_dir_root are for.
    EXPECT_EQ(safe_join(ws, "self").value(), ws);
    EXPECT_TRUE(is_work_dir_root(ws, safe_join(ws, "self").value()));
    // Both arguments are resolved before they are compared: ws/. and ws/notes/.. are different
    // spellings of the same folder.
    EXPECT_TRUE(is_work_dir_root(outer.path() / "ws/.", ws / "notes/.."));
    EXPECT_FALSE(is_work_dir_root(ws, ws / "notes"));

    EXPECT_EQ(safe_join_entry(ws, "self").value(), ws / "self");
    // The link leads outside, but it lies in ws itself, so naming it is allowed, for example to
    // delete it. Going through it, as in out/secret.md, is refused.
    EXPECT_EQ(safe_join_entry(ws, "out").value(), ws / "out");
    EXPECT_EQ(safe_join_entry(ws, "dangling").value(), ws / "dangling");
    // Folders before the last name are still resolved, so the entry is given at its real place in
    // notes.
    EXPECT_EQ(safe_join_entry(ws, "inlink/a.md").value(), ws / "notes/a.md");
    // The trailing slash goes first; otherwise it would make the system follow the link.
    EXPECT_EQ(safe_join_entry(ws, "alias.md/").value(), ws / "alias.md");
    EXPECT_EQ(safe_join_entry(ws, "new/x.md").value(), ws / "new/x.md");
    // These all mean the work-dir itself, which has no entry name inside ws to give back.
    for (const char* rel : {"", " / ", ".", "./.", "\\"})
        EXPECT_EQ(safe_join_entry(ws, rel).error(), (FsError{"path_invalid", "empty path"})) << rel;
    for (const char* rel : {"..", "a/..", "out/secret.md", "out/x", "../ws/b.md", "old.md/x"})
        EXPECT_EQ(code_of(safe_join_entry(ws, rel)), "path_escape") << rel;
    EXPECT_EQ(code_of(safe_join_entry(ws, "dangling/x")), "path_invalid");
}

TEST_F(SafeJoin, PathsPastTheBoundsAreRefused) {
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    // The messages quote the bounds themselves: 4096 components, and 32768 bytes, which is the 32
    // * 1024 used in the table.
    const std::string many = "path too long: more than 4096 components";
    const std::string long_ = "path too long: more than 32768 bytes";
    struct Case {
        std::string rel;
        std::string message;  // empty: accepted
    };
    // 4095 folders and x.md make exactly 4096 components and pass; one more is refused. "./"
    // pieces count although they would fold away. 20000 times "a/" breaks both bounds with 40004
    // bytes, and the byte message shows which is checked first. A single name of 32768 bytes
    // passes, though common filesystems could not store it.
    const Case cases[] = {
        {repeat("a/", 4095) + "x.md", ""},       {repeat("a/", 4096) + "x.md", many},
        {repeat("./", 4096) + "b.md", many},     {repeat("a/", 20000) + "x.md", long_},
        {std::string(32 * 1024, 'n'), ""},       {std::string(32 * 1024 + 1, 'n'), long_},
        {repeat("notes/", 4096) + "a.md", many},
    };
    for (const auto& c : cases) {
        const auto strict = safe_join(ws, c.rel);
        const auto resolved = safe_join_resolved(ws, c.rel);
        const auto entry = safe_join_entry(ws, c.rel);
        if (c.message.empty()) {
            EXPECT_TRUE(strict && resolved && entry) << c.rel.size();
            continue;
        }
        // All three guards must give the same error, so none of them can skip the bounds.
        for (const auto* r : {&strict, &resolved, &entry}) {
            ASSERT_FALSE(*r) << c.rel.size();
            EXPECT_EQ(r->error(), (FsError{"path_invalid", c.message})) << c.rel.size();
        }
    }
    // Deep paths resolve as shallow ones do: through folders that exist, beneath a link inside.
    sfs::path deep = ws / "notes";
    std::string rel = "inlink";
    // deep names the real folder and rel reaches it through inlink, so the first check below also
    // proves that the link was resolved at 200 levels.
    for (int i = 0; i < 200; ++i) {
        deep /= "d";
        rel += "/d";
    }
    sfs::create_directories(deep);
    EXPECT_EQ(safe_join(ws, rel).value(), deep);
    // The end of the path is missing, so the joined spelling with inlink comes back, as it does
    // for short paths.
    EXPECT_EQ(safe_join(ws, rel + "/x/y.md").value(), ws / (rel + "/x/y.md"));
    // The way out lies at the very bottom. It must be noticed both as the last component and with
    // missing names after it.
    sfs::create_directory_symlink(outside, deep / "out");
    EXPECT_EQ(code_of(safe_join(ws, rel + "/out/x/y.md")), "path_escape");
    EXPECT_EQ(code_of(safe_join(ws, rel + "/out")), "path_escape");
}

// A file swapped with another while it is walked (as a conditional write swaps the new text in)
// is never named by the place the walked file was moved to.
TEST_F(SafeJoin, AFileSwappedWhileWalkedKeepsItsOwnName) {
    // The other file lies inside ws, so both are on one filesystem, as an exchange requires, and
    // the wrong place would still count as inside.
    outer.write("ws/stage/other.md", "new");
    std::atomic<bool> done{false};
    // RENAME_EXCHANGE swaps the two names in one step, so b.md exists at every moment while the
    // file behind it changes. The jthread joins in its destructor and is declared after done, so
    // the flag outlives the loop that reads it.
    std::jthread swapper([&] {
        const std::string note = (ws / "b.md").string();
        const std::string staged = (ws / "stage/other.md").string();
        while (!done.load()) ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, note.c_str(), RENAME_EXCHANGE);
    });
    int wrong = 0;
    // The moment of the swap cannot be forced, so many rounds are run to hit it.
    for (int i = 0; i < 20000; ++i) {
        const auto joined = safe_join(ws, "b.md");
        // A refusal is not counted here; what must not happen is a success that names
        // stage/other.md.
        if (joined && *joined != ws / "b.md") ++wrong;
    }
    // This ends the swapping loop. Without it the join at the end of the test would wait forever.
    done = true;
    EXPECT_EQ(wrong, 0);
}

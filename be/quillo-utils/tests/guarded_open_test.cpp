/*
 * Opens paths relative to a folder descriptor and checks which links and ".." steps are let
 * through. open_beneath and its walking variant refuse links altogether, while open_inside follows
 * those that stay below the root. The last test covers finding the folder that holds a target,
 * with missing folders made on the way and recorded in a MadeDirs.
 */
#include "quillo_utils/guarded_open.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

using test_support::TempDir;
using namespace vnkn_serve::fs;
namespace sfs = std::filesystem;

namespace {

TEST(GuardedOpen, BeneathOpensNoLinkAndNothingOutside) {
    TempDir outer;
    const sfs::path ws = outer.mkdir("ws");
    outer.write("ws/notes/a.md", "a");
    outer.write("outside/secret.md", "s");
    // One link leads out of ws and the other two stay inside, so the table can show that the
    // refusal does not depend on where a link goes.
    sfs::create_directory_symlink(outer.path() / "outside", ws / "out");
    sfs::create_directory_symlink("notes", ws / "inlink");
    sfs::create_symlink("notes/a.md", ws / "alias.md");
    UniqueFd root(::open(ws.c_str(), kFolderFlags | O_CLOEXEC));
    ASSERT_TRUE(root);

    struct Case {
        const char* rel;
        int flags;
        int error;  // 0: opens
    };
    // ELOOP stands for a link, whether met on the way or at the end of the path. EXDEV stands for
    // leaving the root through "..".
    const Case cases[] = {
        {"", kFolderFlags, 0},
        {"notes", kFolderFlags, 0},
        {"notes/a.md", O_RDONLY, 0},
        {"out/secret.md", O_RDONLY, ELOOP},
        {"out", kFolderFlags, ELOOP},
        {"inlink/a.md", O_RDONLY, ELOOP},  // links inside are resolved by the guard, never here
        {"alias.md", O_RDONLY, ELOOP},
        {"../outside/secret.md", O_RDONLY, EXDEV},
        {"notes/missing.md", O_RDONLY, ENOENT},
    };
    // Both functions run through the same table and must agree down to the error number, so
    // callers can treat them alike.
    for (auto open : {open_beneath, open_beneath_by_walk}) {
        for (const auto& c : cases) {
            auto fd = open(root.get(), c.rel, c.flags, 0);
            EXPECT_EQ(fd ? 0 : fd.error().value(), c.error) << c.rel;
        }
    }
}

TEST(GuardedOpen, InsideFollowsLinksThatStayBeneath) {
    TempDir outer;
    const sfs::path ws = outer.mkdir("ws");
    outer.write("ws/notes/a.md", "a");
    outer.write("outside/secret.md", "s");
    sfs::create_directory_symlink(outer.path() / "outside", ws / "out");
    sfs::create_directory_symlink("../outside", ws / "up");
    sfs::create_directory_symlink("notes", ws / "inlink");
    sfs::create_symlink("notes/a.md", ws / "alias.md");
    sfs::create_symlink(ws / "notes/a.md", ws / "absolute.md");  // inside, but spelt from the root
    UniqueFd root(::open(ws.c_str(), kFolderFlags | O_CLOEXEC));
    ASSERT_TRUE(root);

    struct Case {
        const char* rel;
        int error;  // 0: opens
    };
    // ".." is fine while it stays below the root, as in notes/../alias.md. absolute.md reaches the
    // same file as alias.md but starts again from the filesystem root, which already counts as
    // leaving.
    const Case cases[] = {
        {"notes/a.md", 0},
        {"inlink/a.md", 0},
        {"alias.md", 0},
        {"notes/../alias.md", 0},
        {"out/secret.md", EXDEV},
        {"up/secret.md", EXDEV},
        {"absolute.md", EXDEV},
        {"../outside/secret.md", EXDEV},
        {"notes/missing.md", ENOENT},
    };
    for (const auto& c : cases) {
        auto fd = open_inside(root.get(), c.rel, O_RDONLY);
        EXPECT_EQ(fd ? 0 : fd.error().value(), c.error) << c.rel;
    }
}

TEST(GuardedOpen, TargetFoldersAreMadeAndTakenBack) {
    TempDir t;
    t.write("notes/a.md", "a");
    {
        // x.md is the name still to be written, so only new and new/deeper are made, which gives
        // 2. Both are taken back when made is destroyed.
        MadeDirs made;
        auto folder = open_target_folder(t.path(), "new/deeper/x.md", made);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->name, "x.md");
        EXPECT_EQ(made.count(), 2u);
        EXPECT_TRUE(sfs::is_directory(t.path() / "new/deeper"));
    }
    EXPECT_FALSE(sfs::exists(t.path() / "new"));
    MadeDirs made;
    auto existing = open_target_folder(t.path(), "notes/a.md", made);
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->name, "a.md");
    EXPECT_EQ(made.count(), 0u);
    // An empty path means the root itself: the folder opens and there is no entry name.
    auto root = open_target_folder(t.path(), "", made);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "");

    // Without a MadeDirs nothing is created. A missing parent is then no error but a result whose
    // folder is empty, so callers must check both.
    auto missing = open_entry_folder(t.path(), "gone/x.md", nullptr);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->folder);
}

}  // namespace

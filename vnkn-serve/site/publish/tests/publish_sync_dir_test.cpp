/*
 * Runs the two folder operations of the push step, sync_dir and remove_work_clone, on real
 * temporary folders and checks what is left on disk. The sync tests share a fixture with one
 * source and one destination tree; where the whole result matters, the destination is read back as
 * a map and compared exactly, so a leftover entry fails just as a missing one does. The link tests
 * add a third folder outside both trees and check that its content has not changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "publish/push/remove_clone.hpp"
#include "publish/push/sync_dir.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fsys = std::filesystem;
using test_support::TempDir;
using vnkn_serve::publish::push::sync_dir;

// Every entry below `root` but ".git": files with their content, folders as "/", links as "->".
std::map<std::string, std::string> entries_below(const fsys::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fsys::recursive_directory_iterator(root); it != fsys::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        // The path is relative to `root`, so only the top ".git" matches; a nested one such as
        // "posts3/.git" is listed. Recursion must be turned off too, or the files in the skipped
        // folder would still be listed.
        if (rel == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        // Links are tested first because is_directory() follows them: a link to a folder would
        // otherwise be recorded as "/".
        if (it->is_symlink())
            out[rel] = "->";
        else if (it->is_directory())
            out[rel] = "/";
        else
            out[rel] = TempDir::slurp(it->path());
    }
    return out;
}

struct Mirror : ::testing::Test {
    TempDir dist{"quillo-dist"};
    TempDir clone{"quillo-clone"};
};

TEST_F(Mirror, MakesTheDestinationHoldWhatTheSourceHoldsAndKeepsTheRepositoryFolder) {
    dist.write("index.html", "new index");
    dist.write("posts/a.html", "a2");
    dist.write(".git/HEAD", "a dist entry named .git");  // copied like any other entry
    clone.write(".git/config", "[core]\n");
    clone.write("index.html", "old index");
    // This file, posts/old and drafts have no counterpart in `dist`: a lone file, a folder inside
    // one that stays, and a whole top folder must all go.
    clone.write("stale.txt", "gone");
    clone.write("posts/a.html", "a1");
    clone.write("posts/old/deep/b.html", "b");
    clone.write("drafts/c.html", "c");

    ASSERT_TRUE(sync_dir(dist.path(), clone.path()));

    EXPECT_EQ(entries_below(clone.path()), (std::map<std::string, std::string>{
                                               {"index.html", "new index"}, {"posts", "/"}, {"posts/a.html", "a2"}}));
    // entries_below leaves ".git" out, so its files are read one by one: config shows that the
    // destination's own file survived, HEAD that the source's entry was merged beside it.
    EXPECT_EQ(TempDir::slurp(clone / ".git/config"), "[core]\n");
    EXPECT_EQ(TempDir::slurp(clone / ".git/HEAD"), "a dist entry named .git");
}

TEST_F(Mirror, CopiesNoLinkOfTheSourceAndRemovesStrayLinksWithoutFollowingThem) {
    TempDir outside{"quillo-outside"};
    outside.write("keep.txt", "keep");
    dist.write("page.html", "p");
    // One link to a folder and one to a file, since following either would bring outside content
    // into the mirror.
    fsys::create_symlink(outside.path(), dist / "linked-dir");
    fsys::create_symlink(outside / "keep.txt", dist / "linked-file");
    fsys::create_symlink(outside.path(), clone / "stray");

    ASSERT_TRUE(sync_dir(dist.path(), clone.path()));

    EXPECT_EQ(entries_below(clone.path()), (std::map<std::string, std::string>{{"page.html", "p"}}));
    EXPECT_EQ(TempDir::slurp(outside / "keep.txt"), "keep");
}

// A cloned branch may hold links of the remote's choosing where the site puts its files.
TEST_F(Mirror, NeverWritesThroughALinkOfTheDestination) {
    TempDir outside{"quillo-outside"};
    outside.write("app.css", "outside");
    dist.write("assets/app.css", "site css");
    dist.write("index.html", "site index");
    // Both links lead to the same outside file: writing through "assets" or through "index.html"
    // would overwrite outside/app.css.
    fsys::create_symlink(outside.path(), clone / "assets");
    fsys::create_symlink(outside / "app.css", clone / "index.html");

    ASSERT_TRUE(sync_dir(dist.path(), clone.path()));

    EXPECT_EQ(entries_below(clone.path()),
              (std::map<std::string, std::string>{
                  {"assets", "/"}, {"assets/app.css", "site css"}, {"index.html", "site index"}}));
    EXPECT_EQ(entries_below(outside.path()), (std::map<std::string, std::string>{{"app.css", "outside"}}));
}

TEST_F(Mirror, ReplacesAnEntryWhoseKindChanged) {
    dist.write("about", "about is a page now");
    dist.write("docs/index.html", "docs is a folder now");
    // Both directions of the change are covered, file over folder and folder over file. The folder
    // holds a file, so removing it without its content would fail.
    clone.write("about/index.html", "about was a folder");
    clone.write("docs", "docs was a file");

    ASSERT_TRUE(sync_dir(dist.path(), clone.path()));

    EXPECT_EQ(entries_below(clone.path()),
              (std::map<std::string, std::string>{
                  {"about", "about is a page now"}, {"docs", "/"}, {"docs/index.html", "docs is a folder now"}}));
}

TEST_F(Mirror, CreatesAMissingDestinationAndKeepsPermissionBits) {
    dist.write("bin/run.sh", "#!/bin/sh\n");
    fsys::permissions(dist / "bin/run.sh", fsys::perms::owner_all);
    // Neither "site" nor "site/blog" exists yet, so the parent has to be created as well.
    const fsys::path dest = clone / "site/blog";

    ASSERT_TRUE(sync_dir(dist.path(), dest));

    EXPECT_EQ(TempDir::slurp(dest / "bin/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(fsys::status(dest / "bin/run.sh").permissions() & fsys::perms::all, fsys::perms::owner_all);
}

// The mirror walks its folders level by level and copies side by side: every level and every
// folder of a wide tree comes out as the source holds it, a nested ".git" folder of the
// destination stays, and a file whose bytes changed with its size and modification time kept is
// copied all the same.
TEST_F(Mirror, MirrorsEveryLevelOfAWideTree) {
    std::map<std::string, std::string> want;
    for (int f = 0; f < 40; ++f) {
        const std::string folder = "posts" + std::to_string(f);
        for (int p = 0; p < 5; ++p) {
            const std::string page = folder + "/post" + std::to_string(p) + "/deep/index.html";
            dist.write(page, "page " + std::to_string(f * 10 + p));
            // Page 0 already holds the right text and the others are outdated. The number f * 10 +
            // p is unique, as p stays below 10 (folder 3, page 2 holds "page 32"), so a page
            // copied to the wrong place shows up.
            clone.write(page, p == 0 ? "page " + std::to_string(f * 10 + p) : "old " + std::to_string(p));
            want[page] = "page " + std::to_string(f * 10 + p);
            want[folder + "/post" + std::to_string(p)] = "/";
            want[folder + "/post" + std::to_string(p) + "/deep"] = "/";
        }
        want[folder] = "/";
        clone.write(folder + "/gone" + std::to_string(f) + "/index.html", "gone");
    }
    clone.write("posts3/.git/keep", "kept");
    const fsys::path same_size = dist.write("posts9/post2/deep/same.html", "new bytes");
    const fsys::path kept = clone.write("posts9/post2/deep/same.html", "old bytes");
    // Both texts are nine bytes long, so with equal times only the content tells them apart. The
    // time is set after the write, which would otherwise replace it.
    fsys::last_write_time(kept, fsys::last_write_time(same_size));
    want["posts9/post2/deep/same.html"] = "new bytes";

    ASSERT_TRUE(sync_dir(dist.path(), clone.path()));

    auto got = entries_below(clone.path());
    // erase returns how many keys it removed: 1 proves that the entry survived and takes it out,
    // so the rest can be compared with `want` exactly.
    EXPECT_EQ(got.erase("posts3/.git"), 1u);
    EXPECT_EQ(got.erase("posts3/.git/keep"), 1u);
    EXPECT_EQ(got, want);
}

TEST_F(Mirror, ReportsACopyFailureWithTheSourcePath) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    dist.write("secret.html", "s");
    fsys::permissions(dist / "secret.html", fsys::perms::none);

    auto mirrored = sync_dir(dist.path(), clone.path());

    ASSERT_FALSE(mirrored);
    EXPECT_EQ(mirrored.error().code, "publish_push");
    EXPECT_EQ(mirrored.error().message,
              "copy " + (dist / "secret.html").string() + ": Permission denied (os error 13)");
}

}  // namespace

namespace {

TEST(WorkCloneRemoval, RemovesEveryLevelAndOnlyTheLinksOfWhatLiesOutside) {
    TempDir outside{"quillo-outside"};
    outside.write("kept/page.html", "kept");
    TempDir work{"quillo-clones"};
    const fsys::path root = work / "1700000000000";
    for (int f = 0; f < 20; ++f)
        for (int p = 0; p < 3; ++p)
            work.write("1700000000000/posts" + std::to_string(f) + "/post" + std::to_string(p) + "/index.html", "p");
    work.write("1700000000000/.git/objects/pack/pack-1.pack", "pack");
    work.write("1700000000000/index.html", "top");
    fsys::create_directory_symlink(outside / "kept", root / "link-to-folder");
    fsys::create_directory_symlink(outside.path(), root / "posts0" / "link-two-down");
    fsys::create_symlink(outside / "kept" / "page.html", root / "posts1" / "post0" / "link-to-file");

    vnkn_serve::publish::push::remove_work_clone(root);

    // symlink_status does not follow links, so even a dangling link left at `root` would count as
    // existing.
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(root)));
    EXPECT_EQ(outside.read("kept/page.html"), "kept");
}

}  // namespace

/*
 * Runs the resource, page and folder copies on small trees built in temporary folders, then reads
 * the destination back. File contents name their origin, such as "theme" or "built", so the text
 * found in the destination tells which source won. Counts and warnings are taken from captured log
 * messages, so a capture has to exist before the copy it observes. copy_dir and sync_dir_latest
 * share one test for links, but differ elsewhere: the first copies again regardless and takes
 * hidden files along, the second goes by file times and leaves hidden files out.
 */
#include "vantle_publish/serve/resources.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/temp_dir.hpp"
#include "vantle_publish/serve/folder_copy.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using vantle_publish::serve::copy_dir;
using vantle_publish::serve::copy_extend_pages;
using vantle_publish::serve::copy_resources;
using vantle_publish::serve::ServeArgs;
using vantle_publish::serve::sync_dir_latest;

// Keeps the log order and ignores the level, so a caller that cares about severity has to look at
// the events itself.
std::vector<std::string> messages(const test_log::Capture& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : log.events())
        if (e.message.starts_with(prefix)) out.push_back(e.message);
    return out;
}

// Leftover temporary names of the atomic copy anywhere below `root`.
bool has_temp_files(const fs::path& root) {
    // The iterator throws when `root` does not exist, so call this only after a copy has made the
    // folder.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().starts_with(".quillo-tmp")) return true;
    return false;
}

// A workspace whose only theme folder is empty. Tests add the files they need before copying, and
// the temporary folder lives as long as the arguments that point to it.
struct ExportSite {
    test_support::TempDir dir;
    ServeArgs args;
    ExportSite() {
        dir.mkdir("__vantle/theme/t");
        args.work_dir = dir.str();
    }
    fs::path dist() const { return dir / "__vantle/dist"; }
};

TEST(CopyResources, PrecedenceAndBasePrefix) {
    // The second row differs from the first only in theme_dev, and only b.css changes, from
    // "theme" to "built". The extend file wins in every row, and c.css shows that a theme file
    // with no built counterpart still arrives in dev mode.
    struct Case {
        bool dev;
        std::string base_prefix;
        std::optional<std::string> cdn;
        // Slashes around the prefix do not matter to the folder: "/docs/" gives docs/assets. With
        // a CDN prefix set, the base prefix "docs" adds no folder and the files land in plain
        // assets.
        std::string assets;   // below the dist folder
        std::string a, b, c;  // a: all three, b: theme and built, c: theme only
    } cases[] = {
        {false, "", std::nullopt, "assets", "extend", "theme", "theme"},
        {true, "", std::nullopt, "assets", "extend", "built", "theme"},
        {false, "/docs/", std::nullopt, "docs/assets", "extend", "theme", "theme"},
        {false, "docs", "https://cdn.example", "assets", "extend", "theme", "theme"},
    };
    for (const auto& c : cases) {
        // A fresh workspace for each row, so files exported by an earlier row cannot satisfy a
        // later check.
        ExportSite site;
        site.args.theme_dev = c.dev;
        site.args.base_prefix = c.base_prefix;
        site.args.cdn_prefix = c.cdn;
        for (const auto* rel : {"a.css", "b.css", "c.css"})
            site.dir.write(std::string("__vantle/theme/t/assets/") + rel, "theme");
        for (const auto* rel : {"a.css", "b.css"})
            site.dir.write(std::string("__vantle/theme/t/dist/assets/") + rel, "built");
        site.dir.write("__vantle/extend/assets/a.css", "extend");
        ASSERT_TRUE(copy_resources(site.args)) << c.base_prefix;
        const fs::path assets = site.dist() / c.assets;
        EXPECT_EQ(test_support::TempDir::slurp(assets / "a.css"), c.a) << c.base_prefix;
        EXPECT_EQ(test_support::TempDir::slurp(assets / "b.css"), c.b) << c.base_prefix;
        EXPECT_EQ(test_support::TempDir::slurp(assets / "c.css"), c.c) << c.base_prefix;
        EXPECT_FALSE(has_temp_files(site.dist()));
    }
}

TEST(CopyResources, ThemeWithoutAssetsMakesTheFolder) {
    ExportSite site;
    ASSERT_TRUE(copy_resources(site.args));
    // The theme has no assets folder at all, yet the export succeeds and leaves an empty one
    // behind.
    EXPECT_TRUE(fs::is_directory(site.dist() / "assets"));
    EXPECT_TRUE(fs::is_empty(site.dist() / "assets"));
}

TEST(CopyExtendPages, CopiesIntoDistRootOrNothing) {
    ExportSite site;
    {
        // The first capture ends with this block, before the second one starts, so the messages of
        // the two runs stay apart.
        test_log::Capture log;
        ASSERT_TRUE(copy_extend_pages(site.args));
        EXPECT_TRUE(messages(log, "copy extend pages").empty());
    }
    // The prefix is set to show that it plays no part here: the page is expected at dist/about,
    // not dist/docs/about.
    site.args.base_prefix = "docs";
    site.dir.write("__vantle/extend/pages/about/index.html", "<p>about</p>");
    test_log::Capture log;
    ASSERT_TRUE(copy_extend_pages(site.args));
    EXPECT_EQ(site.dir.read("__vantle/dist/about/index.html"), "<p>about</p>");
    EXPECT_EQ(messages(log, "copy extend pages").size(), 1u);
}

TEST(CopyDir, CountsFilesWithDataAndKeepsOthers) {
    test_support::TempDir dir;
    dir.write("src/empty.txt");
    // Large enough to tell a full replacement from the three bytes of "old" already waiting at the
    // destination.
    dir.write("src/deep/big.bin", std::string(100'000, 'x'));
    dir.write("src/.DS_Store", "mac");
    dir.write("dst/keep.txt", "kept");
    dir.write("dst/deep/big.bin", "old");
    test_log::Capture log;
    ASSERT_TRUE(copy_dir(dir / "src", dir / "dst"));
    EXPECT_EQ(dir.read("dst/deep/big.bin").size(), 100'000u);
    EXPECT_TRUE(fs::exists(dir / "dst/empty.txt"));
    EXPECT_EQ(dir.read("dst/.DS_Store"), "mac");
    EXPECT_EQ(dir.read("dst/keep.txt"), "kept");
    // One summary is logged for the whole tree, subfolders included. It lists bare file names and
    // leaves out empty.txt, which is copied but holds no data, hence 2 files out of 3.
    const auto lines = messages(log, "copy ");
    ASSERT_EQ(lines.size(), 1u);
    // Directory iteration has no fixed order, so both orders of the names are accepted.
    EXPECT_TRUE(lines[0] == "copy 2 files: .DS_Store, big.bin" || lines[0] == "copy 2 files: big.bin, .DS_Store")
        << lines[0];
    EXPECT_FALSE(has_temp_files(dir / "dst"));
}

TEST(CopyDir, Failures) {
    test_support::TempDir dir;
    dir.write("file.txt", "x");
    // A missing source and a source that is a plain file end in the same top-level message.
    for (const auto* source : {"missing", "file.txt"}) {
        auto copied = copy_dir(dir / source, dir / "dst");
        ASSERT_FALSE(copied) << source;
        EXPECT_EQ(copied.error().message(), "copy dir failed") << source;
    }
    dir.mkdir("src/real");
    // The relative target is resolved from the link's own folder, so this points to src/real. A
    // link to a folder is an error even when its target is inside the source.
    fs::create_directory_symlink("real", dir / "src/linked");
    auto copied = copy_dir(dir / "src", dir / "dst");
    ASSERT_FALSE(copied);
    // The top-level message is general, so the detail is looked for in the whole error chain. It
    // names the link, not its target.
    EXPECT_NE(copied.error().display_chain().find("link to a folder not copied: " + (dir / "src/linked").string()),
              std::string::npos)
        << copied.error().display_chain();
}

// Links whose target lies inside the source are followed, whatever their form; one leading out
// is skipped with a WARN naming it, for both copies.
TEST(SourceLinks, InsideFollowedOutsideSkipped) {
    using Copy = base::Result<void> (*)(const fs::path&, const fs::path&);
    for (Copy copy : {Copy(&copy_dir), Copy(&sync_dir_latest)}) {
        test_support::TempDir dir;
        dir.write("secret.txt", "secret");
        dir.write("src/a.txt", "a");
        dir.write("src/sub/b.txt", "b");
        fs::create_symlink("a.txt", dir / "src/alias.txt");
        fs::create_symlink(dir / "src/a.txt", dir / "src/abs.txt");
        fs::create_symlink(dir / "src/sub/b.txt", dir / "src/sub/abs-b.txt");
        // The path climbs out of src and comes back in, so a link has to be judged by where it
        // ends, not by a ".." in its text.
        fs::create_symlink("../src/a.txt", dir / "src/round.txt");
        fs::create_symlink(dir / "secret.txt", dir / "src/out.txt");
        fs::create_symlink("../secret.txt", dir / "src/up.txt");
        test_log::Capture log;
        // Skipped links do not fail the copy; the result is still a success.
        ASSERT_TRUE(copy(dir / "src", dir / "dst"));
        EXPECT_EQ(dir.read("dst/alias.txt"), "a");
        EXPECT_EQ(dir.read("dst/abs.txt"), "a");
        EXPECT_EQ(dir.read("dst/sub/abs-b.txt"), "b");
        EXPECT_EQ(dir.read("dst/round.txt"), "a");
        EXPECT_FALSE(fs::exists(dir / "dst/out.txt"));
        EXPECT_FALSE(fs::exists(dir / "dst/up.txt"));
        std::size_t warned = 0;
        for (const auto& e : log.events())
            if (e.level == base::log::Level::Warn && e.message.starts_with("skip symbolic link leading outside"))
                ++warned;
        // One warning each for out.txt and up.txt, and none for the four links that stay inside.
        EXPECT_EQ(warned, 2u);
    }
}

struct SyncFixture : ::testing::Test {
    test_support::TempDir dir;
    fs::path src() const { return dir / "src"; }
    fs::path dst() const { return dir / "dst"; }
    std::size_t synced(const test_log::Capture& log) const { return messages(log, "synced file: ").size(); }
    // Each run gets its own capture, so the number returned covers this run alone. A failed sync
    // is reported as a test failure, but the count is still returned.
    std::size_t sync() const {
        test_log::Capture log;
        EXPECT_TRUE(sync_dir_latest(src(), dst()));
        return synced(log);
    }
};

TEST_F(SyncFixture, CopiesOnlyWhatChanged) {
    dir.write("src/a.css", "a");
    dir.write("src/.DS_Store", "mac");
    dir.write("src/.cache/x", "cached");
    dir.write("src/sub/b.js", "b");
    ::chmod((dir / "src/sub/b.js").c_str(), 0750);
    // The three are a.css, .cache/x and sub/b.js. A hidden file is left out, while a hidden folder
    // is entered.
    EXPECT_EQ(sync(), 3u);
    EXPECT_FALSE(fs::exists(dst() / ".DS_Store"));
    EXPECT_EQ(dir.read("dst/.cache/x"), "cached");
    // The copy takes over the source's modification time, which is what lets the next run see the
    // file as unchanged.
    EXPECT_EQ(fs::last_write_time(dst() / "sub/b.js"), fs::last_write_time(src() / "sub/b.js"));
    EXPECT_EQ(fs::status(dst() / "sub/b.js").permissions(), fs::status(src() / "sub/b.js").permissions());

    EXPECT_EQ(sync(), 0u);  // unchanged

    // Touched: same content, new time. Edited by hand with the source's time: left alone.
    fs::last_write_time(src() / "a.css", fs::last_write_time(src() / "a.css") + std::chrono::seconds(5));
    // Write first and set the time after, because writing changes it. "hand" is also longer than
    // "b", so the file staying as it is shows that neither content nor size is compared.
    dir.write("dst/sub/b.js", "hand");
    fs::last_write_time(dst() / "sub/b.js", fs::last_write_time(src() / "sub/b.js"));
    EXPECT_EQ(sync(), 1u);
    EXPECT_EQ(dir.read("dst/sub/b.js"), "hand");

    // A file missing from the destination is copied again although its source has not changed.
    fs::remove(dst() / "a.css");
    EXPECT_EQ(sync(), 1u);
    EXPECT_EQ(dir.read("dst/a.css"), "a");
    EXPECT_FALSE(has_temp_files(dst()));
}

// A name too long for the string's inline buffer is judged like a short one.
TEST_F(SyncFixture, SkipsHiddenFilesOfEveryNameLength) {
    dir.write("src/.hid.css", "short");
    dir.write("src/.hidden-long-name-over-15.css", "long");
    dir.write("src/visible-long-name-over-15.css", "shown");
    // The visible name has 29 characters, as many as the long hidden one, so the leading dot
    // decides and not the length.
    EXPECT_EQ(sync(), 1u);
    EXPECT_FALSE(fs::exists(dst() / ".hid.css"));
    EXPECT_FALSE(fs::exists(dst() / ".hidden-long-name-over-15.css"));
    EXPECT_EQ(dir.read("dst/visible-long-name-over-15.css"), "shown");
}

TEST_F(SyncFixture, Failures) {
    dir.write("file.txt", "x");
    dir.mkdir("src/real");
    fs::create_directory_symlink("real", src() / "linked");
    // Unlike copy_dir, the sync puts the reason and the path into the top-level message, so the
    // whole text is compared.
    struct Case {
        fs::path source;
        std::string error;
    } cases[] = {
        {dir / "missing", "src not exists: " + (dir / "missing").string()},
        {dir / "file.txt", "src is not a directory: " + (dir / "file.txt").string()},
        {src(), "sync_latest only supports files: " + (src() / "linked").string()},
    };
    for (const auto& c : cases) {
        auto synced = sync_dir_latest(c.source, dst());
        ASSERT_FALSE(synced) << c.error;
        EXPECT_EQ(synced.error().message(), c.error);
    }
}

}  // namespace

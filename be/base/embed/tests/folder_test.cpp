/*
 * Runs the folder source against real temporary trees. The tests cover what a read returns, which
 * paths it refuses, and the order and link handling of the listing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/embed/embed.hpp"
#include "base/hash/digest.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::embed::Folder;

TEST(EmbedFolder, GetReturnsBytesDigestAndTimes) {
    test_support::TempDir dir;
    dir.write("a/b.txt", "hello");
    Folder folder(dir.str());
    auto file = folder.get("a/b.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->data, "hello");
    EXPECT_EQ(base::hash::to_hex(file->metadata.sha256), base::hash::sha256_hex("hello"));
    EXPECT_TRUE(file->metadata.last_modified.has_value());
    EXPECT_FALSE(folder.get("a/missing.txt").has_value());
    EXPECT_FALSE(folder.get("a").has_value());  // a folder is no file
}

TEST(EmbedFolder, GetRefusesPathsLeavingTheFolder) {
    test_support::TempDir dir;
    dir.write("inner/x.txt", "x");
    dir.write("secret.txt", "s");
    Folder folder((dir / "inner").string());
    EXPECT_TRUE(folder.get("x.txt").has_value());
    EXPECT_TRUE(folder.get("./x.txt").has_value());
    // secret.txt exists beside the folder, so "../secret.txt" fails because of the path check and
    // not because the file is missing.
    for (const std::string& path : std::vector<std::string>{"../secret.txt", "a/../../secret.txt", "..",
                                                            (dir / "secret.txt").string(), "/etc/hostname", ""}) {
        EXPECT_FALSE(folder.get(path).has_value()) << path;
    }
}

TEST(EmbedFolder, IterWalksInNameOrderThroughLinksAndHiddenNames) {
    test_support::TempDir dir;
    dir.write("root/b.html");
    dir.write("root/a/z.html");
    dir.write("root/a/.hidden/h.txt");
    dir.write("root/.dot");
    dir.write("outside/o.txt");
    fs::create_directory_symlink(dir / "outside", dir / "root/linked");
    // This link leads back to the root, which is already on the branch when the walk meets it, so
    // it adds no paths.
    fs::create_directory_symlink(dir / "root", dir / "root/a/cycle");
    fs::create_symlink(dir / "root/b.html", dir / "root/c.html");
    fs::create_symlink(dir / "nowhere", dir / "root/dangling");
    // The byte 0xFF never occurs in UTF-8, so the listing must leave this name out.
    std::string bad_name = "root/bad\xff.txt";
    dir.write(bad_name);

    auto paths = Folder(dir.str() + "/root/").iter();
    // "." sorts before the letters in byte order. Files behind a link appear under the link's own
    // name, and the dangling link is absent.
    EXPECT_EQ(paths,
              (std::vector<std::string>{".dot", "a/.hidden/h.txt", "a/z.html", "b.html", "c.html", "linked/o.txt"}));
    EXPECT_TRUE(Folder((dir / "missing").string()).iter().empty());
}

}  // namespace

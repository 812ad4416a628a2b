/*
 * Table tests for the path rules that map exported HTML files to page addresses: dropping hashed
 * storage folders, shortening an index page to its folder, and telling page files from others by
 * real entries in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "walk.hpp"

namespace {

using vnkp_algolia::walk::page_path;
using vnkp_algolia::walk::remove_hash_storage_path;

// One pair of neighbouring two-digit hex folders goes, in either letter case, and each needs its
// closing slash, so "x/ab/cd" stays. With two pairs the later one goes: "aa/bb/cc/dd/e" keeps
// "aa/bb/".
TEST(AlgoliaWalkPaths, HashedStorageFolders) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"docs/3f/a9/intro/", "docs/intro/"},
        {"ab/cd/", ""},
        {"x/ab/cd", "x/ab/cd"},
        {"aa/bb/cc/dd/e", "aa/bb/e"},
        {"index.html", "index.html"},
        {"a/b", "a/b"},
        {"ab/cd", "ab/cd"},
        {"A0/fF/p.html", "p.html"},
        {"a0/g1/p/", "a0/g1/p/"},
        {"abc/de/fg/", "abc/de/fg/"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(remove_hash_storage_path(path), expected) << path;
}

// "index.html" is cut only as a whole name after a slash; "x/3f/a9/index.html" also loses its hash
// pair, leaving "x/".
TEST(AlgoliaWalkPaths, PagePaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"index.html", "index.html"},
        {"posts/a/index.html", "posts/a/"},
        {"posts/a.html", "posts/a.html"},
        {"x/3f/a9/index.html", "x/"},
        {"xindex.html", "xindex.html"},
    };
    for (const auto& [relative, expected] : cases) EXPECT_EQ(page_path(relative), expected) << relative;
}

TEST(AlgoliaWalkPaths, PageFiles) {
    test_support::TempDir dir;
    dir.write("a.html");
    dir.write("b.htm");
    dir.write("c.HTML");
    dir.write("d/index.html");
    std::filesystem::create_symlink(dir / "a.html", dir / "link.html");
    // A link counts by its target, so one pointing nowhere is no page.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling.html");
    dir.write(".html");
    dir.mkdir("folder.html");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.html", true},       {"b.htm", false},         {"c.HTML", false}, {"d/index.html", true},
        {"link.html", true},    {"dangling.html", false}, {".html", true},   {"folder.html", false},
        {"missing.html", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(vnkp_algolia::walk::is_html_file(dir / name), expected) << name;
    EXPECT_FALSE(vnkp_algolia::walk::is_html_file(".html"));
}

}  // namespace

/*
 * Covers the path rules of an export: linking one site path to another, recognising page ids in
 * file names, refusing unsafe output paths and writing pages to disk. The first three are tables
 * of pure string checks. The last writes real files under a temporary folder and reads them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export/page_file.hpp"
#include "export/page_id_pattern.hpp"
#include "export/path.hpp"
#include "support/temp_dir.hpp"

using namespace vantle_publish_core::export_;

// The last segment of the source is dropped before comparing folders: "/a/b/c.html" stands in
// "/a/b/", shares "/a/" with "/a/x/", and so gives "../x/". The same page gives an empty link,
// which is why its own folder must be "./" instead. A target without a leading slash comes back
// unchanged, while a source without one gives no result.
TEST(ExportPath, RelativePathsBetweenSitePaths) {
    struct Case {
        std::string from;
        std::string to;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"/a/b.html", "/a/c.html", "c.html"},
        {"/a/b.html", "/c/d.html", "../c/d.html"},
        {"/a/b.html", "/a/", "./"},
        {"/a/b.html", "/a/b.html", ""},
        {"/a/b.html", "/", "../"},
        {"/a/b/c.html", "/a/x/", "../x/"},
        {"/a/b.html", "/a/x/y.html", "x/y.html"},
        {"/a/x.html", "/b/x.html", "../b/x.html"},
        {"/", "/x.html", "x.html"},
        {"/a/", "/a/", ""},
        {"/a/b.html", "/中 文.html", "../%E4%B8%AD%20%E6%96%87.html"},
        {"/a/b.html", "", ""},
        {"/a/b.html", "c.html", "c.html"},
        // A first segment with a colon would be a scheme: a link to a page named "https:" stays on the site.
        {"/a/b.html", "/a/https:////x.html", "./https:////x.html"},
        {"/a/b.html", "/javascript:alert(1).html", "../javascript:alert(1).html"},
        {"/b.html", "/javascript:alert(1).html", "./javascript:alert(1).html"},
        {"/a/b.html", "/a/c/d:e.html", "c/d:e.html"},
        {"", "/c.html", std::nullopt},
        {"a/b.html", "/c.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(path::make_relative_path(c.from, c.to), c.out) << c.from << " -> " << c.to;
    EXPECT_TRUE(path::is_absolute_http_url("https://x"));
    EXPECT_FALSE(path::is_absolute_http_url("HTTP://x"));
}

// An id is a dash and at least 12 lowercase hex digits right before ".html": 11 digits fail, 17
// pass. Digits count from the last dash, so "0123-456789abcdef" qualifies by its final 12. A
// numbered page matches only the second check.
TEST(ExportPath, PageIdSuffixes) {
    struct Case {
        std::string path;
        bool id;
        bool paged;
    };
    const Case cases[] = {
        {"/p/a-0123456789ab.html", true, false},      {"/p/a-0123456789abcdef0.html", true, false},
        {"/p/a-0123456789a.html", false, false},      {"/p/a-0123456789AB.html", false, false},
        {"/p/0123456789ab.html", false, false},       {"/p/a-0123-456789abcdef.html", true, false},
        {"/p/a-0123456789ab.p12.html", false, true},  {"/p/a-0123456789ab.p.html", false, false},
        {"/p/a-0123456789ab.html.bak", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_id_pattern::has_page_id(c.path), c.id) << c.path;
        EXPECT_EQ(page_id_pattern::has_page_id_with_page_number(c.path), c.paged) << c.path;
    }
}

TEST(ExportPath, UnsafePageFilePathsAreRefused) {
    for (const char* safe : {"index.html", "docs/index.html", "a/b.c/d.html", "中.html", "a..b.html"})
        EXPECT_TRUE(page_file::is_safe_page_path(safe)) << safe;
    // The explicit length 8 keeps the NUL byte in the last path; without it the string would end
    // at "a" and test nothing.
    for (std::string unsafe : std::vector<std::string>{"../x.html", "a/../../x.html", "./x.html", "a//b.html", "",
                                                       "a\\b.html", std::string("a\0b.html", 8)})
        EXPECT_FALSE(page_file::is_safe_page_path(unsafe)) << unsafe;
}

TEST(PageFiles, PagesInMoreFoldersThanAreKeptOpenAreAllWritten) {
    // Declared before the writer, so it is destroyed after it.
    test_support::TempDir tmp;
    const std::filesystem::path dist = tmp.path() / "site/dist";
    page_file::PageFiles files(dist.string());
    // More than twice the number of folders kept open, so the second pass must return to folders
    // that cannot all have stayed open. The test creates no folder itself; the writer has to.
    const std::size_t folders = 2 * page_file::PageFiles::kKeptFolders + 3;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < folders; ++i) {
            const std::string path = "f" + std::to_string(i % 7) + "/g" + std::to_string(i) + "/p.html";
            ASSERT_TRUE(files.write(path, path + " " + std::to_string(pass))) << path;
        }
        ASSERT_TRUE(files.write("index.html", "home " + std::to_string(pass)));
    }
    for (std::size_t i = 0; i < folders; ++i) {
        const std::string path = "f" + std::to_string(i % 7) + "/g" + std::to_string(i) + "/p.html";
        std::ifstream in(dist / path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // The suffix " 1" proves that the second pass replaced the first pass's text.
        EXPECT_EQ(text.str(), path + " 1");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dist / "index.html"));
}

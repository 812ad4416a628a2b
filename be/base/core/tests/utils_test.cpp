/*
 * Checks the general helpers: random ids, hex digests, preparing the folder for a file, and
 * turning a path into a relative one. The folder test works in a temporary directory and also
 * fixes the shape of the error, a message followed by its causes.
 */
#include "base/utils/utils.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/temp_dir.hpp"

using test_support::TempDir;
using namespace base::utils;

TEST(Utils, NanoidIdsAreSixteenAlphabetCharacters) {
    constexpr std::string_view alphabet = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string id = qiro_nanoid();
        ASSERT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_not_of(alphabet), std::string::npos) << id;
        seen.insert(id);
    }
    // With 62 symbols in 16 places, chance repeats among 500 ids are practically ruled out, so a
    // smaller set points to a broken random source.
    EXPECT_EQ(seen.size(), 500u);
}

TEST(Utils, Digests) {
    // Digests come as lower-case hex, 32 digits for MD5 and 64 for SHA-256, and empty input is
    // valid.
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Utils, EnsureFilePathReady) {
    TempDir dir;
    EXPECT_TRUE(ensure_file_path_ready(dir.path() / "x/y/z.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "x/y"));
    // Only the parent folders are created; the file itself is left to the caller.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x/y/z.txt"));
    EXPECT_TRUE(ensure_file_path_ready(dir.path() / "x/y/z.txt"));  // folder exists: nothing to do
    // A bare name has no parent folder, so the call succeeds without creating anything.
    EXPECT_TRUE(ensure_file_path_ready("bare-name.txt"));
    EXPECT_FALSE(std::filesystem::exists("bare-name.txt"));

    // A regular file now stands where a folder is needed, so the folder below it cannot be made.
    dir.write("file", "x");
    const auto blocked = ensure_file_path_ready(dir.path() / "file/sub/z.txt");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "ensure directory ready failed");
    // The causes are indexed next, so the count has to hold first. The folder comes before the
    // system's reason.
    ASSERT_EQ(blocked.error().causes().size(), 2u);
    EXPECT_NE(blocked.error().causes()[0].find((dir.path() / "file/sub").string()), std::string::npos);
    EXPECT_EQ(blocked.error().causes()[1], "Not a directory (os error 20)");
}

TEST(Utils, MakeRelativePath) {
    struct Case {
        std::string in, out;
    };
    // A leading slash, repeated slashes, a trailing slash and inner "." parts disappear. A "."
    // that opens a relative path stays, and ".." is kept without being resolved.
    const Case cases[] = {
        {"/a/b/c", "a/b/c"}, {"/a//b/./c/", "a/b/c"},
        {"./a", "./a"},      {"/../a", "../a"},
        {"/", ""},           {"", ""},
        {"/a/b/", "a/b"},    {"a/b", "a/b"},
        {"a/./b", "a/b"},    {"././a", "./a"},
        {"/./a", "a"},       {"a/../b", "a/../b"},
    };
    // Comparing strings matters: path equality works part by part, so "a//b" would pass for "a/b".
    for (const auto& c : cases) EXPECT_EQ(make_relative_path(c.in).string(), c.out) << c.in;
}

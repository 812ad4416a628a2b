/*
 * Checks reading, writing and recording of the file that keeps failed page pushes, using real
 * files in a temporary folder. Reads are judged by version and entry count or by the exact error
 * message, and a recorded failure by the text that lands on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "push_failed_cache.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vnkp_algolia::push_failed_cache;

TEST(AlgoliaPushFailedCache, ReadsVersionsAndIgnoresOtherKeys) {
    test_support::TempDir dir;
    struct Case {
        std::string text;
        std::uint32_t version;
        std::size_t entries;
    };
    // Version 0 reads as 1 while 7 is kept, unknown keys are skipped at both levels, and white
    // space alone reads as an empty cache of version 1.
    const std::vector<Case> cases = {
        {R"({"version":0,"entries":[]})", 1, 0},
        {R"({"version":7,"entries":[],"extra":true})", 7, 0},
        {R"({"entries":[{"page_url":"u","file_path":"f","error":"e","failed_at":"t","x":1}],"version":1})", 1, 1},
        {"\n \t", 1, 0},
    };
    for (const auto& c : cases) {
        dir.write("c.json", c.text);
        auto cache = read_cache((dir / "c.json").string());
        ASSERT_TRUE(cache) << c.text;
        EXPECT_EQ(cache->version, c.version) << c.text;
        EXPECT_EQ(cache->entries.size(), c.entries) << c.text;
    }
    auto missing = read_cache((dir / "none.json").string());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->version, 1u);
    EXPECT_TRUE(missing->entries.empty());

    // An entry without its other fields fails the whole read; it is not dropped.
    dir.write("bad.json", R"({"version":1,"entries":[{"page_url":"u"}]})");
    auto bad = read_cache((dir / "bad.json").string());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "parse algolia push failed cache: " + (dir / "bad.json").string());

    dir.mkdir("folder.json");
    auto folder = read_cache((dir / "folder.json").string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "read algolia push failed cache: " + (dir / "folder.json").string());
}

TEST(AlgoliaPushFailedCache, FirstFailureCreatesTheFolderAndTheFile) {
    test_support::TempDir dir;
    const std::string path = (dir / "__vantle/cache/algolia-push-failed.json").string();
    ASSERT_TRUE(record_push_failure(path, "https://s.test/a/", "a/", "push page: x"));
    const std::string text = test_support::TempDir::slurp(path);
    // The time differs per run, so it is cut out and put back into the expected text: the searched
    // key is 14 characters long, the stamp 24.
    const std::string stamp = text.substr(text.find("\"failed_at\": \"") + 14, 24);
    EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"page_url\": \"https://s.test/a/\",\n"
                    "      \"file_path\": \"a/\",\n      \"error\": \"push page: x\",\n      \"failed_at\": \"" +
                        stamp + "\"\n    }\n  ]\n}");
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
    EXPECT_EQ(stamp.back(), 'Z');

    // A plain file in the parent's place makes creating the folder fail, and the message names the
    // folder.
    dir.write("blocked", "a file where the folder should be");
    auto blocked = write_cache((dir / "blocked/cache.json").string(), {});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "create cache dir: " + (dir / "blocked").string());
}

}  // namespace

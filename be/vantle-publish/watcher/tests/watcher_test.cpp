// The watcher's pure parts: notices, their batches, the folder list.

#include <gtest/gtest.h>

#include "watcher/coalesce.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "watcher/filter_sub_path.hpp"

namespace {

namespace sfs = std::filesystem;
using vantle_publish::watcher::FileNotify;
using vantle_publish::watcher::FileNotifyIterator;
using vantle_publish::watcher::SharedNotify;
using Kind = FileNotify::Kind;

// Checks the watcher's logic on fixed values, without folders, threads or a running job. The paths
// are plain text and need not exist. The tests cover the three steps separately: reducing the
// folder list, describing and walking a notice, and dropping repeats from a batch.
TEST(FilterSubPath, KeepsEachTreeOnce) {
    struct Case {
        std::vector<sfs::path> given;
        std::vector<sfs::path> kept;
    };
    const std::vector<Case> cases = {
        {{"/w", "/w/__vantle/theme", "/w"}, {"/w"}},
        {{"/w/__vantle/theme", "/w"}, {"/w"}},
        {{"/b", "/a//b", "/a/b/", "/a/bc"}, {"/a//b", "/a/bc", "/b"}},
        {{"/w/", "/w"}, {"/w/"}},
        {{"/t/theme", "/w"}, {"/t/theme", "/w"}},
        {{}, {}},
    };
    for (auto c : cases) {
        auto folders = c.given;
        vantle_publish::watcher::filter_sub_path(folders);
        // The result is sorted, and the first spelling given of a path is the one kept: "/a//b"
        // wins over "/a/b/". Nesting goes by whole path parts, so "/a/bc" is not inside "/a/b".
        EXPECT_EQ(folders, c.kept);
    }
}

TEST(FileNotify, DebugTextEqualityAndPaths) {
    const auto rename = FileNotify::rename("/w/a.md", "/w/b \"c\".md");
    EXPECT_EQ(rename.debug_text(), R"(Rename("/w/a.md", "/w/b \"c\".md"))");
    EXPECT_EQ(FileNotify::of(Kind::Delete, "/w/a.md").debug_text(), R"(Delete("/w/a.md"))");
    EXPECT_EQ(FileNotify::of(Kind::Update, "/w/a.md"), FileNotify::of(Kind::Update, "/w/a.md"));
    EXPECT_NE(FileNotify::of(Kind::Update, "/w/a.md"), FileNotify::of(Kind::Modify, "/w/a.md"));

    std::vector<sfs::path> walked;
    FileNotifyIterator paths(rename);
    while (const auto* p = paths.next()) walked.push_back(*p);
    // A rename yields its old path first, then the new one.
    EXPECT_EQ(walked, (std::vector<sfs::path>{"/w/a.md", "/w/b \"c\".md"}));
    const auto create = FileNotify::of(Kind::Create, "/w/n.md");
    FileNotifyIterator one(create);
    EXPECT_EQ(*one.next(), "/w/n.md");
    // Null marks the end; a notice that is not a rename has one path.
    EXPECT_EQ(one.next(), nullptr);
}

TEST(DedupePreservingOrder, KeepsTheFirstOfEqualNotices) {
    auto make = [](Kind kind, const char* path) {
        return std::make_shared<const FileNotify>(FileNotify::of(kind, path));
    };
    const std::vector<SharedNotify> batch = {make(Kind::Create, "/a"), make(Kind::Update, "/a"),
                                             make(Kind::Create, "/a"), make(Kind::Update, "/b"),
                                             make(Kind::Update, "/a")};
    const auto kept = vantle_publish::watcher::dedupe_preserving_order(batch);
    // Shared pointers compare by address, so the kept entries must be the first objects
    // themselves, not equal copies. Entries 2 and 4 repeat 0 and 1 and are dropped.
    EXPECT_EQ(kept, (std::vector<SharedNotify>{batch[0], batch[1], batch[3]}));
}

}  // namespace

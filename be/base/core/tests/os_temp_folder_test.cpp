/*
 * Checks the life of a temporary folder that its owning object removes. Folders made with the same
 * prefix in the same parent get different names, and ownership can be moved. The folder goes, with
 * all it holds, when its last owner ends.
 */
#include "base/os/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::os::TempFolder;

TEST(TempFolder, MadeUniqueAndRemovedWithItsContent) {
    test_support::TempDir dir;
    fs::path kept;
    {
        auto first = TempFolder::make(dir.path(), ".work-");
        auto second = TempFolder::make(dir.path(), ".work-");
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->path(), second->path());
        EXPECT_EQ(first->path().parent_path(), dir.path());
        EXPECT_TRUE(first->path().filename().string().starts_with(".work-"));
        fs::create_directories(first->path() / "a/b");
        std::ofstream(first->path() / "a/b/file") << "x";
        // The folder must now go with `moved`, and the object moved from must leave it alone while
        // it is in use.
        TempFolder moved = std::move(*first);
        kept = moved.path();
        EXPECT_TRUE(fs::is_regular_file(kept / "a/b/file"));
    }
    EXPECT_FALSE(fs::exists(kept));
    // An empty parent shows that the second folder, which was never moved, is gone as well.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TempFolder, MissingParentIsTheError) {
    test_support::TempDir dir;
    auto made = TempFolder::make(dir.path() / "missing", "x-");
    ASSERT_FALSE(made);
    // The parent is not created on the way: the system's error comes back as it is.
    EXPECT_EQ(made.error(), std::errc::no_such_file_or_directory);
}

}  // namespace

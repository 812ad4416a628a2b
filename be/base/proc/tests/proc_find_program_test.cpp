#include "base/proc/find_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace sfs = std::filesystem;

TEST(FindOnPath, TakesTheFirstFolderHoldingAnExecutableFile) {
    test_support::TempDir root;
    for (const char* folder : {"plain", "dir", "first", "second"}) sfs::create_directories(root.path() / folder);
    std::ofstream(root.path() / "plain/tool") << "#!/bin/sh\n";  // not executable
    sfs::create_directories(root.path() / "dir/tool");            // a folder of that name
    for (const char* folder : {"first", "second"}) {
        std::ofstream(root.path() / folder / "tool") << "#!/bin/sh\n";
        sfs::permissions(root.path() / folder / "tool", sfs::perms::owner_all);
    }
    const std::string at = root.str() + "/";
    const std::string path = at + "plain:" + at + "dir::" + at + "first:" + at + "second";
    EXPECT_EQ(base::proc::find_on_path("tool", path), at + "first/tool");
    EXPECT_EQ(base::proc::find_on_path("tool", at + "plain:" + at + "dir"), std::nullopt);
    EXPECT_EQ(base::proc::find_on_path("missing", path), std::nullopt);
}

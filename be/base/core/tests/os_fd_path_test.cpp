/*
 * Checks that an open descriptor can be turned back into the path of its file. The path is the
 * resolved one, whatever links or dots it was opened through, and a descriptor that is not open or
 * whose file has lost its name gives an error in place of a path.
 */
#include "base/os/fd_path.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/os/unique_fd.hpp"

namespace sfs = std::filesystem;

TEST(FdPath, NamesTheFileAsResolvedWhateverWayItWasOpened) {
    std::string tmpl = (sfs::temp_directory_path() / "fd-path-XXXXXX").string();
    // The temporary folder may itself lie behind a link; without canonical() the expected paths
    // would then differ from the resolved ones.
    const sfs::path dir = sfs::canonical(::mkdtemp(tmpl.data()));
    sfs::create_directories(dir / "a/b");
    std::ofstream(dir / "a/b/f.txt") << "x";
    sfs::create_directory_symlink(dir / "a/b", dir / "link");
    struct Case {
        sfs::path open;
        sfs::path named;
    };
    const Case cases[] = {
        {dir / "a/b/f.txt", dir / "a/b/f.txt"},
        {dir / "link/f.txt", dir / "a/b/f.txt"},
        {dir / "a/./b/..", dir / "a"},
    };
    for (const auto& c : cases) {
        // O_PATH opens files and folders alike, without reading them.
        base::os::UniqueFd fd(::open(c.open.c_str(), O_PATH | O_CLOEXEC));
        ASSERT_TRUE(fd) << c.open;
        EXPECT_EQ(base::os::fd_path(fd.get()).value_or("failed"), c.named.string()) << c.open;
    }
    EXPECT_EQ(base::os::fd_path(-1).error(), std::errc::no_such_file_or_directory);
    // A file a save has renamed another over has no name left: not "f.txt (deleted)".
    base::os::UniqueFd replaced(::open((dir / "a/b/f.txt").c_str(), O_PATH | O_CLOEXEC));
    // The descriptor stays with the old file, while the rename gives its name to the new one.
    std::ofstream(dir / "a/b/new.txt") << "y";
    sfs::rename(dir / "a/b/new.txt", dir / "a/b/f.txt");
    EXPECT_EQ(base::os::fd_path(replaced.get()).error(), std::errc::no_such_file_or_directory);
    sfs::remove_all(dir);
}

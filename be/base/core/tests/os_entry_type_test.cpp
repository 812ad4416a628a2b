#include "base/os/entry_type.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/os/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace sfs = std::filesystem;

// Each kind of entry, with the type the listing gives and with none given, as on a file system
// that does not report types: a link is itself, not what it points to, and a name gone is unknown.
TEST(EntryType, TheListingsTypeOrTheEntrysOwnWhereItGivesNone) {
    const test_support::TempDir dir("entry-type");
    dir.write("file.txt", "x");
    sfs::create_directory(dir.path() / "folder");
    sfs::create_directory_symlink(dir.path() / "folder", dir.path() / "link");
    const base::os::UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    struct Case {
        const char* name;
        unsigned char type;
    };
    const Case cases[] = {{"file.txt", DT_REG}, {"folder", DT_DIR}, {"link", DT_LNK}, {"gone", DT_UNKNOWN}};
    for (const auto& c : cases) {
        dirent entry{};
        std::strcpy(entry.d_name, c.name);
        entry.d_type = DT_UNKNOWN;
        EXPECT_EQ(base::os::entry_type(fd.get(), entry), c.type) << c.name;
        entry.d_type = DT_FIFO;  // what the listing says is taken as it is
        EXPECT_EQ(base::os::entry_type(fd.get(), entry), DT_FIFO) << c.name;
    }
}

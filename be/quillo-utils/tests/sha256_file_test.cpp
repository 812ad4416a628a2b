/*
 * Compares the digests of an empty and a 50,000-byte file with in-memory digests of the same
 * bytes, then pins the exact error texts for a missing path and a folder.
 */
#include "quillo_utils/sha256_file.hpp"

#include <gtest/gtest.h>

#include "base/utils/utils.hpp"
#include "support/temp_dir.hpp"

using test_support::TempDir;

TEST(Sha256File, DigestsContentAndReportsIoErrors) {
    TempDir dir;
    EXPECT_EQ(quillo_utils::sha256_file(dir.write("empty")).value(), base::utils::sha256(""));
    std::string big;
    // The cast keeps the low byte, so zeros occur too: i = 256 gives 1792, stored as 0.
    for (int i = 0; i < 50000; ++i) big += static_cast<char>(i * 7);
    EXPECT_EQ(quillo_utils::sha256_file(dir.write("big.bin", big)).value(), base::utils::sha256(big));

    const auto missing = quillo_utils::sha256_file(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    const auto folder = quillo_utils::sha256_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
}

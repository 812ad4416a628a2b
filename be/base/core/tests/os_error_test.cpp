/*
 * Pins the text of system errors, given as an errno number or an error_code: the system's message,
 * then the number in brackets.
 */
#include "base/err/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using namespace base::err;

TEST(OsError, TextNamesTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())), "Permission denied (os error 13)");
    EXPECT_EQ(os_error(ENOTDIR).message(), "Not a directory (os error 20)");
}

/*
 * Checks how an absolute path of either system is brought to one spelling: outer white space,
 * repeated separators, trailing separators and extended Windows prefixes go. The single steps are
 * tested apart from the whole.
 */
#include "quillo_utils/os_path.hpp"

#include <gtest/gtest.h>

using namespace vnkn_serve::os_path;

TEST(OsPath, Normalize) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"C:/Users/x/", "C:\\Users\\x"},
        {"c:", "c:"},
        {"C:/", "C:\\"},
        {"C://", "C:\\"},
        {"C:\\\\a\\\\\\b\\", "C:\\a\\b"},
        {"//server/share/", "\\\\server\\share"},
        {"\\\\server\\\\share\\\\", "\\\\server\\share"},
        {"\\\\\\x", "\\\\\\x"},  // a third leading backslash survives
        {"\\\\?\\C:\\a\\", "C:\\a"},
        {"//?/C:/a/", "C:\\a"},
        {"\\\\?\\UNC\\srv\\share", "\\\\srv\\share"},
        {"\\\\.\\COM1", "COM1"},
        {"/Users//x/", "/Users/x"},
        {"///", "/"},
        {"/", "/"},
        {"C:foo", "C:foo"},
        {"a\\b", "a\\b"},
        {"  /a/  ", "/a"},
        {"", ""},
        {" \t ", ""},
        {"x", "x"},
        {"relative//dir/", "relative/dir"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_os_path(c.in), c.out) << c.in;
}

TEST(OsPath, Steps) {
    EXPECT_EQ(strip_win_extended_prefix(" \\\\?\\D:\\x "), "D:\\x");
    EXPECT_EQ(strip_win_extended_prefix("//?/UNC/srv/s"), "\\\\srv/s");
    EXPECT_EQ(strip_win_extended_prefix("\\\\?\\unc\\srv"), "unc\\srv");  // capital letters only
    EXPECT_EQ(strip_win_extended_prefix("\\\\?/C:"), "\\\\?/C:");         // mixed prefix: untouched
    // Runs shrink to one backslash everywhere, and the one at the end stays; dropping it is left
    // to normalize_os_path.
    EXPECT_EQ(collapse_backslashes("a\\\\\\b\\c\\\\"), "a\\b\\c\\");
}

TEST(OsPath, ApiStringReplacesInvalidBytes) {
    // The literals are split because a "b" right after \xFF would be read as one more hex digit.
    // The byte FF is never valid UTF-8 and becomes the three bytes of U+FFFD.
    EXPECT_EQ(path_to_api_string(std::filesystem::path("/tmp/a\xFF"
                                                       "b/")),
              "/tmp/a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(path_to_api_string(std::filesystem::path("/Users//x")), "/Users/x");
}

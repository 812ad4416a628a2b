/*
 * Checks that CRLF and lone CR both become LF, and that text without a CR is handed back without a
 * copy.
 */
#include "quillo_utils/newlines.hpp"

#include <gtest/gtest.h>

using vnkn_serve::newlines::normalize_newlines;

TEST(Newlines, Normalize) {
    EXPECT_EQ(normalize_newlines("a\r\nb\rc"), "a\nb\nc");
    // The first CR stands alone and the second belongs to the LF, so this makes two newlines, not
    // three.
    EXPECT_EQ(normalize_newlines("\r\r\n"), "\n\n");
    EXPECT_EQ(normalize_newlines("\r\r\r"), "\n\n\n");
    EXPECT_EQ(normalize_newlines("\n\r"), "\n\n");
    EXPECT_EQ(normalize_newlines(""), "");
    EXPECT_EQ(normalize_newlines("plain\n"), "plain\n");
}

TEST(Newlines, TextWithoutCarriageReturnKeepsItsBuffer) {
    // 1000 characters are too many for the small buffer inside a std::string, so a move passes on
    // the heap pointer and equal addresses prove that nothing was copied.
    std::string text(1000, 'x');
    text += "\nend";
    const char* before = text.data();
    const std::string out = normalize_newlines(std::move(text));
    EXPECT_EQ(out.data(), before);
    EXPECT_EQ(out.size(), 1004u);
}

/*
 * Shows how the source encoding is chosen before conversion to UTF-8: a byte order mark beats the
 * label, a known label comes next, and a missing or unknown label means UTF-8, with U+FFFD for
 * malformed bytes.
 */
#include "base/text/charset.hpp"

#include <gtest/gtest.h>

namespace {

using base::text::decode_to_utf8;

TEST(TextCharset, ByteOrderMarkThenLabelThenUtf8) {
    // Rows with zero bytes pass the length 6, since a plain literal would end at the first NUL.
    struct Case {
        std::string bytes;
        std::optional<std::string_view> charset;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBF{\"a\":1}", "iso-8859-1", "{\"a\":1}"},
        {std::string("\xFF\xFE{\0\xE9\0", 6), std::nullopt, "{\xC3\xA9"},
        {std::string("\xFE\xFF\0{\0\xE9", 6), "utf-8", "{\xC3\xA9"},
        {"caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "windows-1252", "caf\xC3\xA9"},
        {"caf\xE9", std::nullopt, "caf\xEF\xBF\xBD"},
        {"caf\xE9", "no-such-charset", "caf\xEF\xBF\xBD"},
        {"caf\xC3\xA9", "UTF8", "caf\xC3\xA9"},
        {"", "utf-16le", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_to_utf8(c.bytes, c.charset), c.text) << c.bytes;
}

}  // namespace

// The preview's UTF-16 offset table and span mapper over small texts.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

#include "base/text/utf8.hpp"
#include "render/preview_span_mapper.hpp"
#include "render/utf16_table.hpp"

namespace {

using vnkn_serve::md::render::PreviewUtf16SpanMapper;
using vnkn_serve::md::render::Utf16OffsetTable;

// The table keeps a share of the string made here, so callers may pass a temporary.
Utf16OffsetTable table_of(std::string text) {
    return Utf16OffsetTable::create(std::make_shared<const std::string>(std::move(text)));
}

std::string hex(std::uint64_t v) { return fmt::format("{:x}", v); }

// One lookup: the text, a byte offset into it and the UTF-16 offset expected for it.
struct OffsetCase {
    std::string text;
    std::uint64_t byte;
    std::uint32_t utf16;
};

TEST(Utf16OffsetTable, MapsBytesToUtf16Units) {
    // "\xC3\xA9" is two bytes and one unit, "\xF0\x9F\x98\x80" four bytes and two units. So with
    // an "x" after the latter, byte 4 maps to 2, the end at byte 5 to 3, and byte 99 is held at
    // that same total.
    const std::vector<OffsetCase> cases = {
        {"", 0, 0},
        {"", 5, 0},
        {"\xC3\xA9", 0, 0},
        {"\xC3\xA9", 1, 0},  // inside é: rounds down
        {"\xC3\xA9", 2, 1},
        {"\xF0\x9F\x98\x80x", 0, 0},
        {"\xF0\x9F\x98\x80x", 2, 0},
        {"\xF0\x9F\x98\x80x", 4, 2},
        {"\xF0\x9F\x98\x80x", 5, 3},
        {"\xF0\x9F\x98\x80x", 99, 3},
        {"a\r\nb", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table_of(c.text).utf16_offset(c.byte), c.utf16) << c.text << " @" << c.byte;
    }
}

// Where each character starts and the UTF-16 units before it, decoded step by step.
struct CharacterStart {
    std::uint64_t byte;
    std::uint32_t utf16;
};

// A plain walk from the start that uses no blocks, so a mistake in the table's block index cannot
// hide in the expected values. "\xC3\xA9x" gives {0, 0} and {2, 1}.
std::vector<CharacterStart> character_starts(const std::string& text) {
    std::vector<CharacterStart> starts;
    std::uint32_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back({pos, units});
        const auto step = base::text::decode_utf8(text, pos);
        pos += step.length;
        // A code point above U+FFFF takes a surrogate pair in UTF-16, hence two units.
        units += step.code_point > 0xFFFF ? 2 : 1;
    }
    return starts;
}

TEST(Utf16OffsetTable, EveryCharacterAgreesWithTheTextHelpers) {
    // Characters of one, two, three and four bytes, then two of ASCII: six characters, 12 bytes
    // and 7 units.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\n";
    const auto table = table_of(text);
    const auto starts = character_starts(text);
    EXPECT_EQ(starts.size(), 6u);
    EXPECT_EQ(table.total_bytes(), text.size());
    EXPECT_EQ(table.total_utf16(), base::text::utf16_length(text));
    for (const auto& c : starts) {
        EXPECT_EQ(c.utf16, base::text::utf8_to_utf16_offset(text, c.byte)) << c.byte;
        EXPECT_EQ(table.utf16_offset(c.byte), c.utf16) << c.byte;
    }
}

// Every byte offset of texts with wide and invalid characters at their start, middle and end,
// long runs of ASCII between and characters across the table's blocks: the offset of the
// character it falls in.
TEST(Utf16OffsetTable, EveryByteOfAMixedTextMapsToItsCharacter) {
    const std::string ascii(40, 'a');
    const std::string mixed =
        "\xF0\x9F\x98\x80\xC3\xA9" + ascii + "\xE2\x82\xAC" + ascii + "\xFF" + ascii + "\xF0\x9F\x98\x80";
    std::string wide;
    while (wide.size() < 300) wide += "\xE2\x82\xAC\xF0\x9F\x98\x80x\xC3";
    // `wide` repeats a 9-byte pattern, which does not divide the 64-byte block, so characters
    // cross block borders at varying points. After 62 letters the four-byte character covers bytes
    // 62 to 65, across the first border. The last text is pure ASCII and takes the lookup's
    // shortcut.
    for (const std::string& text : {mixed, wide, std::string(62, 'a') + "\xF0\x9F\x98\x80", ascii + ascii + ascii}) {
        const auto table = table_of(text);
        const auto starts = character_starts(text);
        // Bytes are visited in ascending order, so this index of the current character only moves
        // forward.
        std::size_t at = 0;
        for (std::uint64_t byte = 0; byte < text.size(); ++byte) {
            while (at + 1 < starts.size() && starts[at + 1].byte <= byte) ++at;
            EXPECT_EQ(table.utf16_offset(byte), starts[at].utf16) << byte;
        }
        EXPECT_EQ(table.utf16_offset(text.size()), table.total_utf16());
        EXPECT_EQ(table.total_utf16(), base::text::utf16_length(text));
    }
}

TEST(Utf16OffsetTable, HashesTheTextAndRangesOfIt) {
    EXPECT_EQ(hex(table_of("").hash_contents()), "d1fba762150c532c");
    const auto table = table_of("say hello world");
    EXPECT_EQ(hex(table_of("hello world").hash_contents()), "b1b1f2e707e4ac8a");
    // Bytes 4 to 15 are "hello world", so the range must hash like that text on its own, wherever
    // it lies.
    EXPECT_EQ(hex(table.hash_partial_contents(4, 15).value()), "b1b1f2e707e4ac8a");
    // An empty range is accepted here and hashes like an empty text, while the span mapper's
    // hash_code refuses it.
    EXPECT_EQ(hex(table.hash_partial_contents(3, 3).value()), "d1fba762150c532c");
    EXPECT_FALSE(table.hash_partial_contents(5, 4));
    // The text has 15 bytes, so an end of 16 is one past the last one allowed.
    EXPECT_FALSE(table.hash_partial_contents(4, 16));
}

// A text with its expected line starts, then one byte offset and the 1-based line expected for it.
struct LineCase {
    std::string text;
    std::vector<std::uint64_t> starts;
    std::uint64_t offset;
    std::uint64_t line;
};

TEST(PreviewUtf16SpanMapper, CountsLinesOverEveryKindOfLineBreak) {
    const std::vector<LineCase> cases = {
        {"", {0}, 0, 1},
        {"a\r\nb", {0, 3}, 1, 1},  // both bytes of "\r\n" belong to the line they end
        {"a\r\nb", {0, 3}, 2, 1},
        {"a\r\nb", {0, 3}, 3, 2},
        {"a\rb\n", {0, 2, 4}, 2, 2},
        {"a\rb\n", {0, 2, 4}, 4, 3},  // the empty last line
        {"a\n\nb", {0, 2, 3}, 2, 2},
    };
    for (const auto& c : cases) {
        const PreviewUtf16SpanMapper mapper(table_of(c.text));
        EXPECT_EQ(mapper.line_starts(), c.starts) << c.text;
        // line_pos returns an optional, so this comparison also fails if it holds no value.
        EXPECT_EQ(mapper.line_pos(c.offset), c.line) << c.text << " @" << c.offset;
    }
}

TEST(PreviewUtf16SpanMapper, OrdersRangesAndHashesOnlyNonEmptySoundOnes) {
    const PreviewUtf16SpanMapper mapper(table_of("\xF0\x9F\x98\x80x"));
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(mapper.data_sp_range(0, 5), (Range{0, 3}));
    EXPECT_EQ(mapper.data_sp_range(5, 0), (Range{0, 3}));
    // Byte 4 follows the two-unit character and byte 99 is held at the total, which gives 2 and 3.
    EXPECT_EQ(mapper.data_sp_range(4, 99), (Range{2, 3}));
    EXPECT_EQ(mapper.hash_code(0, 5),
              Utf16OffsetTable::create(std::make_shared<const std::string>("\xF0\x9F\x98\x80x")).hash_contents());
    EXPECT_FALSE(mapper.hash_code(2, 2));
    EXPECT_FALSE(mapper.hash_code(5, 0));
    // 99 bytes are well within the hashing allowance of 32 x 5 bytes + 4 MiB, so it is the table's
    // bounds check that refuses this range.
    EXPECT_FALSE(mapper.hash_code(0, 99));
}

}  // namespace

#include "base/mem/arena.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using base::mem::Arena;

// Copies past the end of the first block, and one larger than any block, keep their bytes and
// their place while later copies are made.
TEST(Arena, CopiesKeepTheirBytesAndPlaceAcrossBlocks) {
    Arena arena;
    std::vector<std::string> texts;
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < 3000; ++i) {
        texts.push_back(std::string(i % 50, static_cast<char>('a' + i % 26)) + std::to_string(i));
        if (i == 1500) texts.push_back(std::string(100000, 'z'));
    }
    texts.push_back(std::string());
    for (const std::string& text : texts) {
        kept.push_back(arena.keep(text));
        EXPECT_NE(kept.back().data(), text.data());
    }
    ASSERT_EQ(kept.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(kept[i], texts[i]) << i;
}

TEST(Arena, AnEmptyArenaKeepsAnEmptyText) {
    Arena arena;
    EXPECT_TRUE(arena.keep(std::string_view()).empty());
    EXPECT_EQ(arena.keep("x"), "x");
}

// Pieces of every alignment, among odd sizes and requests larger than the first blocks (each then
// in a block of its own), are aligned and keep what was written to them.
TEST(Arena, PiecesAreAlignedAndApart) {
    Arena arena;
    struct Piece {
        unsigned char* at;
        std::size_t bytes;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < 4000; ++i) {
        const std::size_t align = std::size_t{1} << (i % 7);
        const std::size_t bytes = i % 97 == 0 ? 40000 + i : 1 + i % 37;
        auto* at = static_cast<unsigned char*>(arena.allocate(bytes, align));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0u) << i;
        std::memset(at, static_cast<int>(i & 0xff), bytes);
        pieces.push_back({at, bytes});
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t b = 0; b < pieces[i].bytes; ++b) ASSERT_EQ(pieces[i].at[b], i & 0xff) << i;
    }
}

}  // namespace

#pragma once
// Byte offsets of one UTF-8 text turned into UTF-16 offsets, and content hashes of the text or of a
// byte range of it. Built in one pass, read-only afterwards; shares the text instead of copying it
// and holds an eighth of a byte per byte of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vnkn_serve::md::render {

class Utf16OffsetTable {
public:
    // Takes over the caller's share of `text` (never null). An invalid UTF-8 subpart counts as one
    // character of one unit.
    static Utf16OffsetTable create(std::shared_ptr<const std::string> text);

    // The UTF-16 offset of a byte offset: an offset inside a character rounds down to its start,
    // one at or past the end gives total_utf16().
    std::uint32_t utf16_offset(std::uint64_t byte) const noexcept;

    // SipHash-1-3 with zero keys of the whole text, and of the bytes [start, end); nothing when
    // the range is reversed or leaves the text.
    std::uint64_t hash_contents() const;
    std::optional<std::uint64_t> hash_partial_contents(std::uint64_t start, std::uint64_t end) const;

    const std::string& source() const noexcept { return *source_; }
    std::uint64_t total_bytes() const noexcept { return total_bytes_; }
    std::uint32_t total_utf16() const noexcept { return total_utf16_; }

private:
    // The text is indexed in blocks of this many bytes; a lookup reads at most one block and the
    // few bytes of a character that reaches into it.
    static constexpr std::uint64_t kBlock = 64;
    // Eight bytes per block, an eighth of a byte per byte of text.
    struct Block {
        // The UTF-16 units before the first character that starts in the block (or at the end of
        // the text), and that character's distance from the block's start (a character of the
        // block before may reach 3 bytes into it).
        std::uint32_t utf16;
        std::uint8_t skip;
        // Every byte of the block is ASCII.
        bool ascii;
    };

    explicit Utf16OffsetTable(std::shared_ptr<const std::string> text) : source_(std::move(text)) {}

    std::shared_ptr<const std::string> source_;
    std::vector<Block> blocks_;
    std::uint64_t total_bytes_ = 0;
    std::uint32_t total_utf16_ = 0;
};

}  // namespace vnkn_serve::md::render

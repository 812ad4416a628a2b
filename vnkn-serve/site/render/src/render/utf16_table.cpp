#include "render/utf16_table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/hash/siphash.hpp"
#include "base/text/utf8.hpp"

namespace vnkn_serve::md::render {

namespace {

// The length in bytes and the UTF-16 units of the character that starts at `pos`.
std::pair<std::uint64_t, std::uint32_t> character_units_at(const std::string& s, std::uint64_t pos) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) return {1, 1};
    const auto step = base::text::decode_utf8(s, pos);
    return {step.length, step.code_point > 0xFFFF ? 2u : 1u};
}

}  // namespace

Utf16OffsetTable Utf16OffsetTable::create(std::shared_ptr<const std::string> text) {
    Utf16OffsetTable table(std::move(text));
    const std::string& s = *table.source_;
    const std::uint64_t size = s.size();
    table.blocks_.resize((size + kBlock - 1) / kBlock);
    // `pos` is the start of the first character at or after the block's start.
    std::uint64_t pos = 0;
    std::uint32_t units = 0;
    for (std::size_t k = 0; k < table.blocks_.size(); ++k) {
        const std::uint64_t begin = k * kBlock, end = std::min(size, begin + kBlock);
        Block& block = table.blocks_[k];
        block.utf16 = units;
        block.skip = static_cast<std::uint8_t>(pos - begin);
        block.ascii = pos == begin && base::text::is_ascii(std::string_view(s).substr(begin, end - begin));
        if (block.ascii) {
            units += static_cast<std::uint32_t>(end - begin);
            pos = end;
            continue;
        }
        while (pos < end) {
            const auto [length, width] = character_units_at(s, pos);
            pos += length;
            units += width;
        }
    }
    table.total_bytes_ = size;
    table.total_utf16_ = units;
    return table;
}

std::uint32_t Utf16OffsetTable::utf16_offset(std::uint64_t byte) const noexcept {
    if (byte >= total_bytes_) return total_utf16_;
    std::uint64_t k = byte / kBlock;
    // A byte before the block's first character belongs to one that began in the block before
    // (never so in the first block, whose first character starts at 0).
    if (k * kBlock + blocks_[k].skip > byte) --k;
    const Block& block = blocks_[k];
    std::uint64_t pos = k * kBlock + block.skip;
    if (block.ascii) return block.utf16 + static_cast<std::uint32_t>(byte - pos);
    std::uint32_t units = block.utf16;
    while (true) {
        const auto [length, width] = character_units_at(*source_, pos);
        if (pos + length > byte) return units;
        pos += length;
        units += width;
    }
}

std::uint64_t Utf16OffsetTable::hash_contents() const { return base::hash::siphash13(*source_); }

std::optional<std::uint64_t> Utf16OffsetTable::hash_partial_contents(std::uint64_t start, std::uint64_t end) const {
    if (start > end || end > total_bytes_) return std::nullopt;
    return base::hash::siphash13(std::string_view(*source_).substr(start, end - start));
}

}  // namespace vnkn_serve::md::render

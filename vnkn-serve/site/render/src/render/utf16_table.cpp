#include "render/utf16_table.hpp"

#include <algorithm>

#include "base/hash/siphash.hpp"
#include "base/text/utf8.hpp"

namespace vnkn_serve::md::render {

Utf16OffsetTable Utf16OffsetTable::create(std::shared_ptr<const std::string> text) {
    Utf16OffsetTable table(std::move(text));
    const std::string& s = *table.source_;
    // At most one character per byte; the spare slot keeps the reservation at characters + 1.
    table.entries_.reserve(s.size() + 1);
    std::uint64_t bytes = 0;
    std::uint32_t units = 0;
    while (bytes < s.size()) {
        table.entries_.push_back({bytes, units});
        if (static_cast<unsigned char>(s[bytes]) < 0x80) {
            ++bytes;
            ++units;
            continue;
        }
        const auto step = base::text::decode_utf8(s, bytes);
        bytes += step.length;
        units += step.code_point > 0xFFFF ? 2 : 1;
    }
    table.total_bytes_ = bytes;
    table.total_utf16_ = units;
    return table;
}

std::uint32_t Utf16OffsetTable::utf16_offset(std::uint64_t byte) const noexcept {
    if (byte >= total_bytes_) return total_utf16_;
    // The last entry starting at or before `byte`; the first entry is (0, 0), so there is one.
    // Every character takes at least one byte, and all of them together take `wide` bytes more
    // than one each: that entry's index lies in [byte - wide, byte], a short stretch of the table
    // for text that is mostly ASCII.
    const std::uint64_t wide = total_bytes_ - entries_.size();
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(byte > wide ? byte - wide : 0);
    const auto last =
        entries_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(byte + 1, entries_.size()));
    auto after = std::upper_bound(first, last, byte, [](std::uint64_t b, const Entry& e) { return b < e.byte; });
    return std::prev(after)->utf16;
}

std::uint64_t Utf16OffsetTable::hash_contents() const { return base::hash::siphash13(*source_); }

std::optional<std::uint64_t> Utf16OffsetTable::hash_partial_contents(std::uint64_t start, std::uint64_t end) const {
    if (start > end || end > total_bytes_) return std::nullopt;
    return base::hash::siphash13(std::string_view(*source_).substr(start, end - start));
}

}  // namespace vnkn_serve::md::render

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
    auto after = std::upper_bound(entries_.begin(), entries_.end(), byte,
                                  [](std::uint64_t b, const Entry& e) { return b < e.byte; });
    return std::prev(after)->utf16;
}

std::uint64_t Utf16OffsetTable::hash_contents() const { return base::hash::siphash13(*source_); }

std::optional<std::uint64_t> Utf16OffsetTable::hash_partial_contents(std::uint64_t start, std::uint64_t end) const {
    if (start > end || end > total_bytes_) return std::nullopt;
    return base::hash::siphash13(std::string_view(*source_).substr(start, end - start));
}

}  // namespace vnkn_serve::md::render

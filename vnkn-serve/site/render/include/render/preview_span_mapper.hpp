#pragma once
// The editor preview's source positions: data-sp in UTF-16 units, data-line as the 1-based line and
// data-hash as the SipHash-1-3 of an element's source bytes. "\n", "\r\n" and a lone "\r" each end a
// line; the bytes of a line break belong to the line they end.
// Nested blocks each hash their whole range, which for a note nested thousands of levels deep
// costs time in the square of its length. So one render hashes at most kHashedBytesPerByte x the
// text's length + kHashedBytesAllowance bytes, and a range longer than what is left of that gets
// no data-hash.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "render/utf16_table.hpp"
#include "vantle_markdown/span_mapper.hpp"

namespace vnkn_serve::md::render {

class PreviewUtf16SpanMapper final : public vantle_markdown::span_mapper::SpanMapper {
public:
    static constexpr std::uint64_t kHashedBytesPerByte = 32;
    static constexpr std::uint64_t kHashedBytesAllowance = std::uint64_t{4} << 20;

    // Owns the table and indexes the line starts of its text.
    explicit PreviewUtf16SpanMapper(Utf16OffsetTable table);

    // The UTF-16 offsets of both ends, ascending.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> data_sp_range(std::uint64_t start,
                                                                         std::uint64_t end) const override;
    std::optional<std::uint64_t> line_pos(std::uint64_t start) const override;
    // Nothing for an empty range, one that breaks [start < end <= length], or one longer than
    // what is left of the render's hashing allowance (which it then leaves as it was).
    std::optional<std::uint64_t> hash_code(std::uint64_t start, std::uint64_t end) const override;

    const std::vector<std::uint64_t>& line_starts() const noexcept { return line_starts_; }

private:
    Utf16OffsetTable table_;
    std::vector<std::uint64_t> line_starts_;
    // One render's writer asks from one thread at a time.
    mutable std::uint64_t hash_bytes_left_;
};

}  // namespace vnkn_serve::md::render

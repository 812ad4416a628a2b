#pragma once
// The editor preview's source positions: data-sp in UTF-16 units, data-line as the 1-based line and
// data-hash as the SipHash-1-3 of an element's source bytes. "\n", "\r\n" and a lone "\r" each end a
// line; the bytes of a line break belong to the line they end.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "render/utf16_table.hpp"
#include "vantle_markdown/span_mapper.hpp"

namespace vnkn_serve::md::render {

class PreviewUtf16SpanMapper final : public vantle_markdown::span_mapper::SpanMapper {
public:
    // Owns the table and indexes the line starts of its text.
    explicit PreviewUtf16SpanMapper(Utf16OffsetTable table);

    // The UTF-16 offsets of both ends, ascending.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> data_sp_range(std::uint64_t start,
                                                                         std::uint64_t end) const override;
    std::optional<std::uint64_t> line_pos(std::uint64_t start) const override;
    // Nothing for an empty range or one that breaks [start < end <= length].
    std::optional<std::uint64_t> hash_code(std::uint64_t start, std::uint64_t end) const override;

    const std::vector<std::uint64_t>& line_starts() const noexcept { return line_starts_; }

private:
    Utf16OffsetTable table_;
    std::vector<std::uint64_t> line_starts_;
};

}  // namespace vnkn_serve::md::render

#pragma once
// Source positions as the writers print them: data-sp, data-line and data-hash.

#include <cstdint>
#include <optional>
#include <utility>

namespace vantle_markdown::span_mapper {

class SpanMapper {
public:
    virtual ~SpanMapper() = default;
    // data-sp = "a,b" for the byte range [start, end).
    virtual std::optional<std::pair<std::uint64_t, std::uint64_t>> data_sp_range(std::uint64_t start,
                                                                                 std::uint64_t end) const = 0;
    // data-line for the byte offset.
    virtual std::optional<std::uint64_t> line_pos(std::uint64_t start) const = 0;
    // data-hash (lower-case hexadecimal) for the byte range.
    virtual std::optional<std::uint64_t> hash_code(std::uint64_t start, std::uint64_t end) const = 0;
};

}  // namespace vantle_markdown::span_mapper

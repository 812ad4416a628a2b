/*
 * Answers a Markdown writer's position and hash queries about one text. Line starts are indexed
 * once at construction; hash queries draw on a shared allowance, so whether a range gets a hash
 * can depend on those asked before it.
 */
#include "render/preview_span_mapper.hpp"

#include <algorithm>

namespace vnkn_serve::md::render {

namespace {

std::vector<std::uint64_t> index_line_starts(const std::string& text) {
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            starts.push_back(i + 1);
        } else if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            starts.push_back(i + 1);
        }
    }
    return starts;
}

}  // namespace

// The later members read table_, not the moved-from argument, so table_ must stay declared first
// in the class.
PreviewUtf16SpanMapper::PreviewUtf16SpanMapper(Utf16OffsetTable table)
    : table_(std::move(table)),
      line_starts_(index_line_starts(table_.source())),
      hash_bytes_left_(kHashedBytesPerByte * table_.source().size() + kHashedBytesAllowance) {}

std::optional<std::pair<std::uint64_t, std::uint64_t>> PreviewUtf16SpanMapper::data_sp_range(std::uint64_t start,
                                                                                               std::uint64_t end) const {
    const std::uint64_t a = table_.utf16_offset(start);
    const std::uint64_t b = table_.utf16_offset(end);
    return std::pair{std::min(a, b), std::max(a, b)};
}

std::optional<std::uint64_t> PreviewUtf16SpanMapper::line_pos(std::uint64_t start) const {
    const auto count = std::upper_bound(line_starts_.begin(), line_starts_.end(), start) - line_starts_.begin();
    return std::max<std::uint64_t>(1, count);
}

std::optional<std::uint64_t> PreviewUtf16SpanMapper::hash_code(std::uint64_t start, std::uint64_t end) const {
    // The order test comes first because the unsigned subtraction would wrap for a reversed range.
    if (start >= end || end - start > hash_bytes_left_) return std::nullopt;
    auto hash = table_.hash_partial_contents(start, end);
    if (hash) hash_bytes_left_ -= end - start;
    return hash;
}

}  // namespace vnkn_serve::md::render

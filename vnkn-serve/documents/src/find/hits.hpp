#pragma once
// The hits of a pattern in one text: each with its HTML summary, byte offsets, line and column.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex/user_pattern.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

// "&", "<", ">", the double quote and the apostrophe as their entities; the rest as it is.
std::string escape_html(std::string_view text);

struct LineCol {
    std::uint32_t line = 1;
    std::uint32_t column = 1;  // in Unicode scalar values
    friend bool operator==(const LineCol&, const LineCol&) = default;
};

// The 1-based line and column of a byte offset (limited to the text's length).
LineCol line_col_at(std::string_view text, std::size_t offset);

// line_col_at for offsets that mostly rise, as a text's hits do: each call counts on from the
// previous offset, and only an offset before it counts from the start again. The text outlives it.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    LineCol at(std::size_t offset);

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    LineCol at_{};
};

// Every hit of `pattern` in `text`, in text order, at most `limit` of them; "regex" with the
// engine's words when it fails while matching.
fs::FsResult<std::vector<MatchedItem>> find_in_str(std::string_view text, const base::regex::UserPattern& pattern,
                                                   std::size_t limit = std::numeric_limits<std::size_t>::max());
// find_in_str for a text already found valid UTF-8, which is not checked again.
fs::FsResult<std::vector<MatchedItem>> find_in_checked_str(std::string_view text,
                                                           const base::regex::UserPattern& pattern, std::size_t limit);

}  // namespace vnkn_serve::find

#pragma once
// A kind/name token in a fenced code block's info text ("js chart/sales" → chart, sales, js).

#include <optional>
#include <string>
#include <string_view>

namespace vantle_markdown::fenced_meta {

// Views into the info text given to `parse_info_string`, living as long as it.
struct ParsedFencedMeta {
    std::string_view kind;
    std::string_view name;
    std::string_view lang;  // the words before the token as written, from the first to the last; empty when none

    // "kind/name" appended.
    void append_data_meta(std::string& out) const;
    // The words before the token appended, one space between each two.
    void append_lang(std::string& out) const;
};

// The first word holding a slash, split there, and the words before it; none when the info text
// has no such word or its first one has nothing on one side of the slash. Words are separated by
// runs of Unicode White_Space.
std::optional<ParsedFencedMeta> parse_info_string(std::string_view info);

}  // namespace vantle_markdown::fenced_meta

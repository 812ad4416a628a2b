#pragma once
// A kind/name token in a fenced code block's info text ("js chart/sales" → chart, sales, js).

#include <optional>
#include <string>
#include <string_view>

namespace vantle_markdown::fenced_meta {

struct ParsedFencedMeta {
    std::string kind;
    std::string name;
    std::optional<std::string> lang;  // the words before the token

    std::string data_meta() const { return kind + "/" + name; }
};

std::optional<ParsedFencedMeta> parse_info_string(std::string_view info);

}  // namespace vantle_markdown::fenced_meta

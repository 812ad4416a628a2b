#pragma once
// Expected texts of the front-matter tests: "{id}" stands for a new version-4 UUID and "{now}"
// for a date-time with whole seconds and a numeric offset ("{now+08}": that offset +08:00).

#include <regex>
#include <string>
#include <string_view>

namespace lint_test {

inline std::string pattern_of(std::string_view expected) {
    static const std::string specials = R"(\^$.|?*+()[]{})";
    std::string out;
    for (std::size_t i = 0; i < expected.size();) {
        if (expected.substr(i).starts_with("{id}")) {
            out += "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
            i += 4;
        } else if (expected.substr(i).starts_with("{now}")) {
            out += R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)";
            i += 5;
        } else if (expected.substr(i).starts_with("{now+08}")) {
            out += R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00)";
            i += 8;
        } else {
            if (specials.find(expected[i]) != std::string::npos) out += '\\';
            out += expected[i++];
        }
    }
    return out;
}

// Whether `actual` is `expected` with its placeholders filled in.
inline bool matches(const std::string& actual, std::string_view expected) {
    return std::regex_match(actual, std::regex(pattern_of(expected)));
}

}  // namespace lint_test

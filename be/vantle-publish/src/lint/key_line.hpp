#pragma once
// Front-matter lines of one key, found by hand: white space, the key in any ASCII letter case,
// white space, ":" and anything after it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantle_publish::lint {

// Whether `line` is a line of `key` ("ID : x" is one of "id"; "updated_at: x" is not one of "updated").
bool is_key_line(std::string_view line, std::string_view key);

// The index of the first line of `key` strictly between the first and the last line.
std::optional<std::size_t> find_key_line(std::span<const std::string> lines, std::string_view key);

// From the first "#" to the end of the line; empty without one.
std::string_view line_comment(std::string_view line);

}  // namespace vantle_publish::lint

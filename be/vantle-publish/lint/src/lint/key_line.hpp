#pragma once
// Front-matter lines of one key, found by hand: white space, the key exactly as written (keys
// differ by letter case), white space, ":" and anything after it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish::lint {

// Whether `line` is a line of `key` ("id : x" is one of "id"; "ID: x" and "updated_at: x" are not
// ones of "id" and "updated").
bool is_key_line(std::string_view line, std::string_view key);

// The indices of the lines of `key` strictly between the first and the last line, among the
// lines at the indentation of the first line that is neither blank nor a comment (the mapping's
// own keys, not those of a value nested under another key).
std::vector<std::size_t> key_lines(std::span<const std::string> lines, std::string_view key);
// The first of them.
std::optional<std::size_t> find_key_line(std::span<const std::string> lines, std::string_view key);

// From the first "#" to the end of the line; empty without one.
std::string_view line_comment(std::string_view line);

}  // namespace vantle_publish::lint

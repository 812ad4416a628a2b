#pragma once
// Example files: fenced "example" blocks holding Markdown, a "." line and the expected HTML.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "md_parser/options.hpp"

namespace md_parser::testing {

struct Example {
    std::size_t number = 0;  // 1-based within its file
    std::size_t line = 0;
    std::string markdown;
    std::string html;
};

// Reads the examples of a file; nothing when it cannot be read.
std::optional<std::vector<Example>> read_examples(const std::string& path);

// An example with the file it stands in.
struct FileExample {
    std::filesystem::path file;
    Example example;
    std::string where() const;  // "<file name> #<number>", for failure messages
};

// Every example of the example files (names ending in ".txt") directly in `dir`, files in path
// order; nothing when `dir` cannot be listed or one of its files cannot be read.
std::optional<std::vector<FileExample>> examples_in(const std::filesystem::path& dir);

// The options an example file is written for, decided by its file name.
Options options_for_file(std::string_view path);

// HTML with white space between tags, attribute order and character references made uniform.
std::string normalize_html(std::string_view html);

}  // namespace md_parser::testing

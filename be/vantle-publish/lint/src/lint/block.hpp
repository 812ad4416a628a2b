#pragma once
// The front-matter block at the top of a note's LF text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

// The block and its lines, opening through closing fence, each without its line break.
struct FoundBlock {
    FrontmatterBlock block;
    std::vector<std::string> lines;
};

// A first line of "---", "..." or "+++" (white space around it allowed) opens a block, which the
// next line equal to the same fence (white space around it allowed) closes. A text whose first
// line is anything else (a byte-order mark or a blank line too), or that never closes, has none.
std::optional<FoundBlock> find_frontmatter_block(std::string_view text);

// The lines of an LF text, each without its line break and a trailing CR; no line after a final LF.
std::vector<std::string> split_block_lines(std::string_view text);

}  // namespace vantle_publish::lint

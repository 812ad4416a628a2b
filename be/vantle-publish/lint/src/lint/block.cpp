/*
 * Locates a note's front-matter block by its fences alone, without looking at the YAML between
 * them. find_frontmatter_block accepts a fence on the first line, walks on line by line to the
 * matching one, and cuts the text up to there with split_block_lines.
 */
#include "lint/block.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish::lint {
namespace {

std::string_view without_cr(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

bool is_fence(std::string_view line) { return line == "---" || line == "..." || line == "+++"; }

}  // namespace

std::vector<std::string> split_block_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        lines.emplace_back(without_cr(text.substr(pos, stop - pos)));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::optional<FoundBlock> find_frontmatter_block(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::size_t first_nl = text.find('\n');
    const std::size_t first_end = first_nl == std::string_view::npos ? text.size() : first_nl;
    const std::string_view fence = base::text::trim(without_cr(text.substr(0, first_end)));
    if (!is_fence(fence)) return std::nullopt;

    // A text that is only an opening fence puts pos at its end, so the loop is skipped and no
    // block is found.
    std::size_t pos = first_nl == std::string_view::npos ? text.size() : first_nl + 1;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(pos, stop - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // The closing fence must equal the opening one: "---" is not closed by "...", which then
        // counts as content.
        if (base::text::trim(line) == fence) {
            // The end offset takes in the closing fence's line break: for "---\nid: a\n---\nbody"
            // it is 14, where "body" starts.
            FoundBlock found{{std::string(fence), std::string(fence), 0, next},
                             split_block_lines(text.substr(0, next))};
            return found;
        }
        pos = next;
    }
    return std::nullopt;
}

}  // namespace vantle_publish::lint

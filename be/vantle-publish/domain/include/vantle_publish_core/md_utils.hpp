#pragma once
// One walk of a note's syntax tree for its summary, its title heading, its front matter and its media.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish_core/content_resources.hpp"

namespace md_ast::ast {
class MdAst;
}

namespace vantle_publish_core::md_utils {

struct ScanOptions {
    std::size_t summary_limit = 100;  // characters
    bool collect_resources = true;
};

struct MarkdownScan {
    std::vector<content_resources::ContentResourceRef> resources;
    std::optional<std::string> front_matter;
    std::optional<std::string> sole_h1_title;
    std::optional<std::string> summary;
};

// Parses the source, removes the subtrees tagged with an exclude tag and walks the rest.
MarkdownScan scan_markdown_ast(std::string_view source, const ScanOptions& options,
                               const std::vector<std::string>& exclude_tags);
// The walk over a tree already parsed (and pruned).
MarkdownScan scan_from_ast(const md_ast::ast::MdAst& ast, const ScanOptions& options);

}  // namespace vantle_publish_core::md_utils

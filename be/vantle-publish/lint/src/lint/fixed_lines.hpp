#pragma once
// The front-matter lines of a note with the fixes of its finding slots applied.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

// What a fix may do with the lines of the legacy keys `date` and `updated`: the lint fixes
// migrate them (a created_at or updated_at value takes the place of the legacy line when its own
// key has none), the upkeep on save never touches them.
enum class LegacyKeys { migrate, keep };

// The lines for `text` whose block (if any) is `block`: without a block, a new block of the id,
// created_at and updated_at values to set; with one, its lines with those keys (spelt exactly so,
// at the mapping's own indentation) replaced in place (keeping a line's comment) or inserted, the
// slug and legacy lines removed when their slots say so. Nothing when there is a YAML finding or
// no fix to make.
std::optional<std::vector<std::string>> fixed_meta_lines(const Issues& issues,
                                                         const std::optional<FrontmatterBlock>& block,
                                                         std::string_view text, LegacyKeys legacy);

// The text with its block replaced by `lines` (the body kept byte for byte), or, without a
// block, `lines`, three line feeds and the whole text.
std::string assemble_content_with_frontmatter(std::string_view text, const std::optional<FrontmatterBlock>& block,
                                              std::span<const std::string> lines);

}  // namespace vantle_publish::lint

// Front-matter upkeep of a note being saved or created: an id and a creation time made sure of,
// the update time refreshed on request. No rule across notes applies.

#include <unordered_set>

#include "base/text/white_space.hpp"
#include "lint/fixed_lines.hpp"
#include "lint/ids.hpp"
#include "lint/meta.hpp"
#include "lint/times.hpp"
#include "quillo_utils/newlines.hpp"
#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

base::Result<std::string> ensure_md_frontmatter_in_memory(std::string text, bool refresh_updated_at) {
    text = vnkn_serve::newlines::normalize_newlines(std::move(text));
    ParsedMeta parsed = parse_meta(text);
    if (parsed.yaml_issue) return text;

    // Saves are stamped in one fixed zone whatever the machine's zone is.
    auto zone = base::time::Zone::named("Asia/Shanghai");
    if (!zone) return std::unexpected(std::move(zone.error()));
    const std::string now = rfc3339_in_zone(base::time::now(), *zone).value_or("");

    Issues edits;
    std::unordered_set<std::string> no_known_ids;
    const bool blank_id = !parsed.meta.id || base::text::trim(*parsed.meta.id).empty();
    if (!parsed.block) {
        edits.id = IssueItem{"meta.id: missing (no frontmatter)", generate_unique_id(no_known_ids, nullptr)};
        edits.created_at = IssueItem{"meta.created_at: missing (no frontmatter)", now};
    } else {
        if (blank_id) edits.id = IssueItem{"meta.id: missing", generate_unique_id(no_known_ids, nullptr)};
        if (!parsed.meta.created_at) edits.created_at = IssueItem{"meta.created_at: missing", now};
    }
    if (refresh_updated_at) edits.updated_at = IssueItem{"meta.updated_at: refresh to now", now};
    if (!edits.id && !edits.created_at && !edits.updated_at) return text;

    const auto lines = fixed_meta_lines(edits, parsed.block, text, LegacyKeys::keep);
    if (!lines) return text;
    return assemble_content_with_frontmatter(text, parsed.block, *lines);
}

}  // namespace vantle_publish::lint

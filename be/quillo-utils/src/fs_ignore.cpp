/*
 * Decides from the text of a relative path alone, without touching the disk, which entries are
 * noise and which are skipped. Both public tests normalise the path first, so the helpers can
 * count on forward slashes with none at either end. The skip test takes in the whole noise test
 * and adds rules on single segments.
 */
#include "quillo_utils/fs_ignore.hpp"

#include <string>

#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::fs_ignore {
namespace {

// The boundary check keeps siblings apart: for the prefix "__vantle/dist", "__vantle/dist/a"
// matches but "__vantle/distant" does not.
bool equals_or_below(std::string_view path, std::string_view prefix) {
    return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// A name that a temporary file or a folder being removed takes for a moment.
bool holds_staging_name(std::string_view rel) {
    for (std::size_t at = 0; at <= rel.size();) {
        if (rel.substr(at).starts_with(fs::kStagingPrefix)) return true;
        const auto slash = rel.find('/', at);
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return false;
}

bool is_noise_normalized(std::string_view rel, bool theme) {
    if (rel.empty()) return false;
    if (holds_staging_name(rel)) return true;
    if (equals_or_below(rel, "__vantle/dist")) return true;
    if (theme && equals_or_below(rel, "__vantle/theme")) return true;
    if (equals_or_below(rel, "__vantle/cache")) return true;
    // Matches only what lies below the folder; "theme" itself is not noise.
    return theme && rel.starts_with("theme/");
}

}  // namespace

bool is_vantle_noise_path(std::string_view rel, bool theme) {
    return is_noise_normalized(rel_path::normalize_rel_path(rel), theme);
}

bool should_skip_rel_path(std::string_view rel_in, bool theme) {
    const std::string rel = rel_path::normalize_rel_path(rel_in);
    if (rel.empty()) return false;
    if (is_noise_normalized(rel, theme)) return true;
    std::string_view rest = rel;
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (segment == "node_modules" || segment == ".DS_Store") return true;
        // A leading dot counts on a folder name only, not on the final one: ".git/config" is
        // skipped, while ".env" or ".git" alone is kept.
        if (!last && segment.starts_with('.')) return true;
        if (last) return false;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace vnkn_serve::fs_ignore

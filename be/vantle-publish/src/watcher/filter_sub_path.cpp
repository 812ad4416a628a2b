/*
 * Reduces a list of folders to the outermost ones, in sorted order: /a/b, /c, /a becomes /a, /c.
 */
#include "watcher/filter_sub_path.hpp"

#include <algorithm>

#include "watcher/path_within.hpp"

namespace vantle_publish::watcher {

void filter_sub_path(std::vector<std::filesystem::path>& folders) {
    // Sorting by components puts a folder before everything inside it, so one pass over `kept` is
    // enough.
    std::sort(folders.begin(), folders.end(),
              [](const auto& a, const auto& b) { return clean_components(a) < clean_components(b); });
    std::vector<std::filesystem::path> kept;
    for (auto& folder : folders) {
        const bool inside_kept = std::any_of(kept.begin(), kept.end(), [&](const auto& outer) {
            // An equal path gives an empty remainder, which still counts, so duplicates go too.
            return relative_within(folder, outer).has_value();
        });
        if (!inside_kept) kept.push_back(std::move(folder));
    }
    folders = std::move(kept);
}

}  // namespace vantle_publish::watcher

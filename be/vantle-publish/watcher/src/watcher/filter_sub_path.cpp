/*
 * Reduces a folder list to its outermost folders, so that no tree is listed twice.
 */
#include "watcher/filter_sub_path.hpp"

#include <algorithm>

#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::watcher {

void filter_sub_path(std::vector<std::filesystem::path>& folders) {
    // Sorting puts a parent ahead of its subfolders, so one pass against the kept folders is
    // enough: /w/b, /w becomes /w, /w/b and leaves /w.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return paths::normalize_lexically(a) < paths::normalize_lexically(b);
    });
    std::vector<std::filesystem::path> kept;
    for (auto& folder : folders) {
        const bool inside_kept = std::any_of(
            kept.begin(), kept.end(), [&](const auto& outer) { return paths::starts_with_components(folder, outer); });
        if (!inside_kept) kept.push_back(std::move(folder));
    }
    folders = std::move(kept);
}

}  // namespace vantle_publish::watcher

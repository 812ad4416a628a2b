/*
 * Diffs HEAD's tree against the given index and gathers the path on either side of each change
 * into one list without duplicates.
 */
#include "staged_paths.hpp"

#include <algorithm>

#include "path_list.hpp"
#include "repo_internal.hpp"
#include "vnkn_serve/git/handles.hpp"

namespace vnkn_serve::git::status {

std::optional<std::vector<std::string>> staged_paths(const Repository& repo, git_index* index) {
    TreePtr head = repo::head_tree(repo);
    if (!head) return std::nullopt;
    // The options of libgit2's status for this side.
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    opts.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_INCLUDE_UNTRACKED;
    git_diff* raw = nullptr;
    if (git_diff_tree_to_index(&raw, repo.get(), head.get(), index, &opts) < 0) {
        // The caller gets no list instead of an error, so libgit2's stored message is cleared as
        // well.
        git_error_clear();
        return std::nullopt;
    }
    DiffPtr diff(raw);
    std::vector<std::string> paths;
    for (std::size_t i = 0, n = git_diff_num_deltas(raw); i < n; ++i) {
        const git_diff_delta* d = git_diff_get_delta(raw, i);
        for (const git_diff_file* f : {&d->old_file, &d->new_file}) {
            if (!f->path) continue;
            bool folder = f->mode != 0 && !matched_as_file(f->mode);
            // One unsuitable name gives up the whole list, because leaving just that name out
            // would hide its change from the narrowed comparison.
            if (!path_list_names_exactly(f->path, folder)) return std::nullopt;
            paths.emplace_back(f->path);
        }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

}  // namespace vnkn_serve::git::status

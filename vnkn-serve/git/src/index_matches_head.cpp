#include "index_matches_head.hpp"

#include "cached_tree_cover.hpp"
#include "repo_internal.hpp"
#include "vnkn_serve/git/memory_store.hpp"

namespace vnkn_serve::git::status {

namespace {

// At most a quarter of the entries may lie outside the stored tree cache.
constexpr std::size_t MAX_UNCACHED_SHARE = 4;

bool has_entries_outside_tree(git_index* index) {
    if (git_index_has_conflicts(index)) return true;
    size_t n = git_index_entrycount(index);
    for (size_t i = 0; i < n; ++i) {
        const git_index_entry* e = git_index_get_byindex(index, i);
        if (e && (e->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD)) return true;
    }
    return false;
}

}  // namespace

bool index_matches_head(const Repository& repo, git_index* index) {
    TreePtr head = repo::head_tree(repo);
    if (!head || has_entries_outside_tree(index)) return false;
    // Trees that the stored cache lacks are built and hashed here; when that is most of them,
    // comparing with HEAD directly is cheaper.
    auto outside = entries_outside_cached_trees(index);
    if (!outside || *outside > git_index_entrycount(index) / MAX_UNCACHED_SHARE) return false;
    if (!repo::keep_writes_in_memory(repo)) {
        git_error_clear();
        return false;
    }
    git_oid tree_id;
    if (git_index_write_tree(&tree_id, index) < 0) {
        git_error_clear();
        return false;
    }
    return git_oid_equal(&tree_id, git_tree_id(head.get())) != 0;
}

}  // namespace vnkn_serve::git::status

#include "index_matches_head.hpp"

#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>

#include "cached_tree_cover.hpp"
#include "repo_internal.hpp"

namespace vnkn_serve::git::status {

namespace {

using OdbPtr = GitHandle<git_odb, git_odb_free>;

// Above the loose (1) and pack (2) stores, so that every write lands in memory.
constexpr int MEMORY_STORE_PRIORITY = 1000;
// At most a quarter of the entries may lie outside the stored tree cache.
constexpr std::size_t MAX_UNCACHED_SHARE = 4;

bool writes_go_to_memory(const Repository& repo) {
    git_odb* raw_odb = nullptr;
    if (git_repository_odb(&raw_odb, repo.get()) < 0) return false;
    OdbPtr odb(raw_odb);
    git_odb_backend* memory = nullptr;
    if (git_mempack_new(&memory) < 0) return false;
    if (git_odb_add_backend(raw_odb, memory, MEMORY_STORE_PRIORITY) < 0) {
        memory->free(memory);
        return false;
    }
    return true;
}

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
    if (!writes_go_to_memory(repo)) {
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

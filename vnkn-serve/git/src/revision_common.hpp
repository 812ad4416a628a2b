#pragma once
// Shared steps of the revision operations.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::revision {

// "not_repo" when the folder has no .git of its own; otherwise open_repo.
Result<Repository> require_repo(const std::filesystem::path& work_dir);

// A client id text parsed by libgit2.
std::expected<git_oid, GitError> parse_oid(const std::string& text);

// The second commit of a time-sorted walk from `id`.
std::expected<std::optional<git_oid>, GitError> rev_prev(const Repository& repo, const git_oid& id);

// The commit and its tree, for the export and restore operations ("git_error" on failure).
struct CommitTree {
    CommitPtr commit;
    TreePtr tree;
};
Result<CommitTree> commit_tree(const Repository& repo, const std::string& oid_text);

// Tree entry names that are safe to use as a single path component.
bool usable_entry_name(const char* name);

// Every blob of `tree` as "dir/name" paths.
std::expected<void, GitError> collect_tree_paths(const Repository& repo, git_tree* tree, const std::string& prefix,
                                                 std::set<std::string>& out);

}  // namespace vnkn_serve::git::revision

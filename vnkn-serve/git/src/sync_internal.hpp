/*
 * Declares the steps that run and sync_status string together, and the error mappings they share.
 * A sync resolves the branch and URL, fetches, counts, merges if behind, pushes and counts again,
 * with build_status turning the counts into a result.
 */
#pragma once
// The steps of sync and fetch.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/records.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::sync {

std::string resolve_branch(const Repository& repo, const std::optional<std::string>& branch);
Result<std::optional<std::string>> ensure_remote_url(const Repository& repo, const std::optional<std::string>& url);
// Ahead comes first in the pair, behind second.
Result<std::pair<std::uint64_t, std::uint64_t>> graph_ahead_behind(const Repository& repo, const std::string& branch);
Result<GitSyncStatusOut> build_status(const Repository& repo, bool configured, const std::optional<std::string>& branch,
                                      std::uint64_t ahead, std::uint64_t behind);

Status do_fetch(const Repository& repo, git_remote* origin, const remote::GitRemoteAuth& auth,
                const std::string& branch, const std::optional<std::string>& proxy_url);
// The fetched commit is only borrowed: run keeps ownership and frees it after the call.
Status merge_fetch(const Repository& repo, const std::string& branch, const git_annotated_commit* fetched);
Status do_push(const Repository& repo, git_remote* origin, const remote::GitRemoteAuth& auth, const std::string& branch,
               const std::optional<std::string>& proxy_url);

FsError map_remote_err(const std::string& message);
// Takes the libgit2 error already captured, as merge_with_conflicts does with take_git_error.
FsError map_checkout_err(const GitError& error);
FsError dirty_worktree_err();

}  // namespace vnkn_serve::git::sync

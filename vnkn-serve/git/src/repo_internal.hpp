#pragma once
// Repository helpers shared by the operations.

#include <filesystem>
#include <optional>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::repo {

// The configured signature, else the fallback name and e-mail, now.
Result<SignaturePtr> signature(const Repository& repo);

// HEAD peeled to a commit; none when HEAD is unborn or does not peel.
CommitPtr head_commit(const Repository& repo);
// HEAD peeled to a tree; none when there is none.
TreePtr head_tree(const Repository& repo);

// The work tree of an open repository (never bare here).
std::filesystem::path work_tree(const Repository& repo);

std::string oid_text(const git_oid* oid);

// The commit `id` names, and a commit's tree.
Result<CommitPtr> lookup_commit(const Repository& repo, const git_oid* id);
Result<TreePtr> tree_of(const git_commit* commit);

// The text `key` has in a snapshot of the repository's configuration; none when it is not set or the
// configuration cannot be read.
std::optional<std::string> config_text(const Repository& repo, const char* key);

}  // namespace vnkn_serve::git::repo

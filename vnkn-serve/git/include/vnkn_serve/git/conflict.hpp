#pragma once
// Merge conflicts, staging of the whole work tree, and tags.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::conflict {

// The message of the merge commit a sync makes.
inline constexpr const char* kMergeMessage = "Merge remote changes";

Result<std::vector<std::string>> list_conflicted_paths(const Repository& repo);
Result<bool> has_conflicts(const Repository& repo);
// True when it has just made the merge commit.
Result<bool> complete_merge_if_ready(const Repository& repo);

Result<GitConflictReadOut> conflict_read(const std::filesystem::path& work_dir, const std::string& path);
Status conflict_resolve(const std::filesystem::path& work_dir, const std::string& path, const std::string& content);

Status stage_all(const std::filesystem::path& work_dir);
// The same in a repository already open on `work_dir`, whose object store the new blobs go to.
Status stage_all(const Repository& repo, const std::filesystem::path& work_dir);

// Refuses a name that already exists.
Result<GitTagOut> tag(const std::filesystem::path& work_dir, const std::string& oid, const std::string& tag_name,
                      const std::optional<std::string>& memo);
// Replaces a tag of the same name; answers the tagged commit's id.
Result<std::string> create_tag(const Repository& repo, const std::string& tag_name,
                               const std::optional<std::string>& memo, const std::optional<std::string>& oid);

}  // namespace vnkn_serve::git::conflict

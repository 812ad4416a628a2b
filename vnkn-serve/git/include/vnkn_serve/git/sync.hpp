#pragma once
// Keeping a work dir in step with its remote "origin": the full cycle (fetch, merge, LFS upload,
// push), the fetch alone, and the local view of the state without any network access.

#include <filesystem>
#include <optional>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"
#include "vnkn_serve/git/remote.hpp"

namespace vnkn_serve::git::sync {

Result<GitSyncOut> sync(const std::filesystem::path& work_dir, const std::optional<std::string>& remote_url,
                        const std::optional<std::string>& branch, const std::optional<remote::GitRemoteAuth>& auth,
                        const std::optional<std::string>& proxy_url);

Result<GitSyncOut> fetch(const std::filesystem::path& work_dir, const std::optional<std::string>& remote_url,
                         const std::optional<std::string>& branch, const std::optional<remote::GitRemoteAuth>& auth,
                         const std::optional<std::string>& proxy_url);

Result<GitSyncStatusOut> sync_status(const std::filesystem::path& work_dir,
                                     const std::optional<std::string>& remote_url,
                                     const std::optional<std::string>& branch,
                                     const std::optional<remote::GitRemoteAuth>& auth);

}  // namespace vnkn_serve::git::sync

#pragma once
// The upload of the Git LFS objects a staging left pending, for callers that push themselves.

#include <filesystem>
#include <string_view>

#include "vnkn_serve/git/forms.hpp"
#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/remote.hpp"

namespace vnkn_serve::git::lfs {

// Uploads every pending object (batch, PUT, verify) and drains the pending list; does nothing
// for a remote that is not a cloud origin. Codes "lfs_auth", "lfs_batch", "lfs_read", ...
Status flush_pending_uploads(const std::filesystem::path& work_dir, std::string_view remote_url,
                             const forms::GitRemoteAuth& auth, const remote::TransferLimits& limits = {});

}  // namespace vnkn_serve::git::lfs

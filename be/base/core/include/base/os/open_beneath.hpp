#pragma once
// Opening a path beneath a folder's descriptor so that no link and no ".." leads out of it: the
// kernel's confined lookup (openat2) where it has one, a walk of one component at a time with
// O_NOFOLLOW where it does not.

#include <fcntl.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

#include "base/os/unique_fd.hpp"

namespace base::os {

using FdResult = std::expected<UniqueFd, std::error_code>;

// Opens `rel` (relative, canonical: no ".", "..", or links) beneath the folder `root_fd` with
// `flags`: openat2 confined beneath it with no link followed; where the kernel lacks openat2, a
// walk of one component at a time with O_NOFOLLOW. A link on the way fails with ELOOP, a way
// out with EXDEV. An empty `rel` opens the folder itself.
FdResult open_beneath(int root_fd, const std::filesystem::path& rel, int flags, mode_t mode = 0);
// Opens `rel` (relative) beneath the folder `root_fd` with `flags`, links followed while they
// stay beneath it: a way out ("..", an absolute link or one that leads out) fails with EXDEV.
// Where the kernel lacks openat2, the component walk of open_beneath: every link fails with ELOOP.
FdResult open_inside(int root_fd, const std::filesystem::path& rel, int flags);
// The component walk alone.
FdResult open_beneath_by_walk(int root_fd, const std::filesystem::path& rel, int flags, mode_t mode = 0);

// A folder opened for use as the base of *at calls (readable, so it can be listed and flushed).
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;

}  // namespace base::os

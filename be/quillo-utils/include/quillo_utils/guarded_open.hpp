#pragma once
// Opening what the path guard resolved relative to a descriptor of the canonical work-dir,
// without following any link: a link swapped in after the guard's check makes the open fail
// instead of leading outside the work-dir.

#include <fcntl.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/os/open_beneath.hpp"
#include "base/os/unique_fd.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vnkn_serve::fs {

using base::os::UniqueFd;
// The beneath-open of the foundation, under the names this library's callers use.
using base::os::FdResult;
using base::os::kFolderFlags;
using base::os::open_beneath;
using base::os::open_beneath_by_walk;
using base::os::open_inside;

// The guard's answer and, when the target exists, the target opened with `flags`.
struct GuardedOpen {
    Guarded guarded;
    UniqueFd fd;  // not open when the target is missing
};

// Guards `rel` (strictly, or leniently for raw files) and opens an existing target. When the
// open fails because the tree changed since the check, the check is made again (a few times);
// a target that still cannot be opened beneath the work-dir is refused with "path_escape".
enum class Guard { strict, lenient };
FsResult<GuardedOpen> open_guarded(const std::filesystem::path& work_dir, std::string_view rel, Guard guard, int flags);

// The work-dir's descriptor and the folder that is to hold a target, opened beneath it; folders
// missing on the way are made through `made`.
struct GuardedFolder {
    UniqueFd root;
    UniqueFd folder;
    std::string name;  // the target's name in `folder`; "" when the target is the work-dir itself
};

// The folder of the target of a strict guard's answer (for writes and creation).
FsResult<GuardedFolder> open_target_folder(const std::filesystem::path& work_dir, std::string_view rel, MadeDirs& made,
                                           Guarded* guarded = nullptr);
// The folder of an entry's guard answer; `create` makes missing folders (the target of a move).
FsResult<GuardedFolder> open_entry_folder(const std::filesystem::path& work_dir, std::string_view rel, MadeDirs* made,
                                          GuardedEntry* entry = nullptr);

}  // namespace vnkn_serve::fs

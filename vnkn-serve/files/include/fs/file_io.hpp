#pragma once
// Low-level helpers shared by the file operations.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/os/unique_fd.hpp"
#include "quillo_utils/fs_error.hpp"
#include "quillo_utils/guarded_open.hpp"

namespace vnkn_serve::fs::detail {

using Fd = base::os::UniqueFd;

std::error_code last_error();

// stat / lstat of a path the caller trusts; false when the entry is missing or cannot be examined.
bool stat_follow(const std::filesystem::path& p, struct stat& st);
bool stat_entry(const std::filesystem::path& p, struct stat& st);

// The target of `rel` as a guard resolved it, opened beneath the work-dir with `flags` (and
// O_NONBLOCK, so that a FIFO cannot hold the caller); `fd` is not open when it is missing.
struct OpenTarget {
    Guarded guarded;
    Fd fd;
    struct stat st{};
};
FsResult<OpenTarget> open_target(const std::filesystem::path& work_dir, std::string_view rel, Guard guard,
                                 int flags = O_RDONLY);

// A path as it appears in messages (invalid UTF-8 replaced).
std::string display(const std::filesystem::path& p);

// The final name, invalid UTF-8 replaced; "" when there is none.
std::string file_name_text(const std::filesystem::path& p);

FsError io(const std::error_code& ec);
FsError io_text(std::string message);
// "not_found", "{rel} not found".
FsError not_found(std::string_view rel);
// "exists", "{rel} already exists".
FsError already_exists(std::string_view rel);

}  // namespace vnkn_serve::fs::detail

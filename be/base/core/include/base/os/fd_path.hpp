#pragma once
// The path of what an open descriptor refers to, as the kernel names it: absolute, every link
// resolved, computed from the descriptor alone (one step per level, however the file was reached).

#include <expected>
#include <string>
#include <system_error>

namespace base::os {

// Reads /proc/self/fd/N. An entry removed or renamed over since it was opened fails with ENOENT
// (the kernel would name it with " (deleted)" after its last name); a path longer than PATH_MAX
// fails with ENAMETOOLONG.
std::expected<std::string, std::error_code> fd_path(int fd);

}  // namespace base::os

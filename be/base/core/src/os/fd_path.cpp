#include "base/os/fd_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/err/os_error.hpp"

namespace base::os {

std::expected<std::string, std::error_code> fd_path(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n < 0) return std::unexpected(err::errno_code(errno));
    if (static_cast<std::size_t>(n) == sizeof target) return std::unexpected(err::errno_code(ENAMETOOLONG));
    return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace base::os

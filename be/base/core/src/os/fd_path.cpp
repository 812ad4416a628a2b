#include "base/os/fd_path.hpp"

#include <sys/stat.h>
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
    // An entry removed or renamed over since it was opened reads as its old name with " (deleted)"
    // after it, which names another file or none.
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(err::errno_code(errno));
    if (st.st_nlink == 0) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace base::os

#include "base/os/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace base::os {

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace base::os

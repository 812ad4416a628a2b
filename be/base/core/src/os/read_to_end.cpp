#include "base/os/read_to_end.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace base::os {

std::expected<std::string, std::error_code> read_to_end(int fd, std::uint64_t size_hint, std::size_t limit) {
    // The buffer grows without zero-filling what the reads overwrite anyway; one byte past the
    // limit is room enough to tell that the file is longer.
    const std::size_t most = limit + 1;
    std::string out;
    std::size_t used = 0;
    std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(size_hint, limit) + 1);
    int failure = 0;
    while (true) {
        out.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
            while (used < size) {
                const ssize_t n = ::read(fd, data + used, size - used);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failure = errno;
                if (n <= 0) return used;
                used += static_cast<std::size_t>(n);
            }
            return used;
        });
        if (failure != 0) return std::unexpected(std::error_code(failure, std::generic_category()));
        if (used < capacity) break;
        if (used == most) return std::unexpected(std::make_error_code(std::errc::file_too_large));
        capacity = std::min(capacity * 2 + 4096, most);
    }
    return out;
}

}  // namespace base::os

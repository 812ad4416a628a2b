#include "base/os/read_to_end.hpp"

#include <unistd.h>

#include <cerrno>

namespace base::os {

std::expected<std::string, std::error_code> read_to_end(int fd, std::uint64_t size_hint) {
    // The buffer grows without zero-filling what the reads overwrite anyway.
    std::string out;
    std::size_t used = 0;
    std::size_t capacity = static_cast<std::size_t>(size_hint) + 1;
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
        capacity = capacity * 2 + 4096;
    }
    return out;
}

}  // namespace base::os

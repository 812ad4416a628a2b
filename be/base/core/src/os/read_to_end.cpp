#include "base/os/read_to_end.hpp"

#include <unistd.h>

#include <cerrno>

namespace base::os {

std::expected<std::string, std::error_code> read_to_end(int fd, std::uint64_t size_hint) {
    std::string out;
    out.resize(static_cast<std::size_t>(size_hint) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == out.size()) out.resize(out.size() * 2 + 4096);
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::generic_category()));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
}

}  // namespace base::os

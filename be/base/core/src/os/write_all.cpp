#include "base/os/write_all.hpp"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace base::os {

std::expected<void, std::error_code> write_all(int fd, std::span<const std::string_view> parts) {
    std::vector<iovec> batch;
    batch.reserve(std::min<std::size_t>(parts.size(), IOV_MAX));
    std::size_t next = 0;     // the first part not yet in a batch
    std::size_t skipped = 0;  // bytes of parts[next] a short write already took
    while (next < parts.size()) {
        batch.clear();
        for (std::size_t i = next; i < parts.size() && batch.size() < IOV_MAX; ++i) {
            const std::string_view part = i == next ? parts[i].substr(skipped) : parts[i];
            if (part.empty()) continue;
            batch.push_back({const_cast<char*>(part.data()), part.size()});
        }
        if (batch.empty()) break;
        const ssize_t n = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        // Past the parts the write took whole; a part it took in part is resumed.
        auto taken = static_cast<std::size_t>(n);
        while (next < parts.size() && taken >= parts[next].size() - skipped) {
            taken -= parts[next].size() - skipped;
            skipped = 0;
            ++next;
        }
        skipped += taken;
    }
    return {};
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    return write_all(fd, std::span(&bytes, 1));
}

}  // namespace base::os

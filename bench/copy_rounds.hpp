#pragma once
// Shared by the folder-copy benchmarks. Each side of a round starts from the same state of the
// machine: nothing of the other side's copy left to write back (sync(2)), and every byte of the
// source in the page cache, read once more just before, so that neither side reads from the disk
// what the machine's other work pushed out of the cache since the other side ran. The rounds'
// spread is printed beside the medians.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/os/unique_fd.hpp"

namespace bench_support {

inline void settle_before_copy(const std::filesystem::path& source) {
    ::sync();
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        base::os::UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC));
        while (fd && ::read(fd.get(), buffer.data(), buffer.size()) > 0) {}
    }
}

// "min-max" of the rounds' times in seconds, as milliseconds.
inline std::string spread_ms(const std::vector<double>& seconds) {
    if (seconds.empty()) return "-";
    const auto [low, high] = std::ranges::minmax(seconds);
    return std::to_string(static_cast<long>(low * 1e3)) + "-" + std::to_string(static_cast<long>(high * 1e3));
}

}  // namespace bench_support

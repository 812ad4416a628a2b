#include "base/proc/resident.hpp"

#include <unistd.h>

#include <sstream>
#include <string>

#include "spawn.hpp"

namespace base::proc {

namespace {

std::optional<std::uint64_t> resident_of(const std::string& statm_path) {
    std::istringstream statm(detail::read_proc_file(statm_path));
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return std::nullopt;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::uint64_t> resident_bytes(pid_t pid) { return resident_of("/proc/" + std::to_string(pid) + "/statm"); }

std::optional<std::uint64_t> own_resident_bytes() { return resident_of("/proc/self/statm"); }

}  // namespace base::proc

/*
 * Reads a whole file into a string and returns failures as plain error codes, with no path or
 * context added.
 */
#include "vantle_publish/storage/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"

namespace vantle_publish::storage {

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
    const base::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // Opening a folder read-only succeeds on Linux, so it has to be turned away here, before the
    // read.
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    return base::os::read_to_end(fd.get(), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace vantle_publish::storage

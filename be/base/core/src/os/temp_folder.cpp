/*
 * Makes a uniquely named directory with mkdtemp and removes it, contents included, when the owning
 * object is destroyed. A move empties the source path, and the destructor takes an empty path to
 * mean there is nothing to delete.
 */
#include "base/os/temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <utility>

namespace base::os {

std::expected<TempFolder, std::error_code> TempFolder::make(const std::filesystem::path& parent,
                                                            const std::string& prefix) {
    // mkdtemp overwrites the six X's in place, so afterwards this string holds the real path.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
    return TempFolder(std::filesystem::path(std::move(pattern)));
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace base::os

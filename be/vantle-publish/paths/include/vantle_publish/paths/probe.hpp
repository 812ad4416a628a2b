#pragma once
// What is at a path, asked of the file system with links followed; an entry that cannot be read
// counts as absent.

#include <filesystem>
#include <system_error>

namespace vantle_publish::paths {

inline bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

inline bool is_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace vantle_publish::paths

#pragma once
// Unpacking a package archive (gzip tar) into the cache folder.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::render::code_highlight::packages {

struct UnpackLimits {
    std::uint64_t max_unpacked_bytes;
    std::size_t max_entries;
};

// Takes only regular files and folders under "{top}/" (a leading "/" ignored, no "..", no other
// top folder), writes them into a staging folder inside `cache_dir` and renames it into place as
// `cache_dir/top`, replacing an older folder of that name. Nothing else in `cache_dir` changes.
base::Result<void> unpack_package(std::string_view archive, const std::filesystem::path& cache_dir,
                                  std::string_view top, const UnpackLimits& limits);

}  // namespace vantle_publish_core::render::code_highlight::packages

#pragma once
// Unpacks a gzip-compressed tar archive into an empty folder: regular files and folders only,
// relative names without "..", limits on the number of entries and on the bytes written.

#include "base/err/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vantle_typst::packages::detail {

struct UnpackLimits {
    std::size_t max_entries;
    std::uint64_t max_bytes;
};

base::Result<void> unpack_tar_gz(std::string_view archive, const std::filesystem::path& into, UnpackLimits limits);

}  // namespace vantle_typst::packages::detail

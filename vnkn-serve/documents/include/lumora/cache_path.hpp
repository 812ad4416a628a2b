#pragma once
// Where the thumbnail cache keeps a rendition: by the SHA-256 digest H of the source's bytes and
// the longest side, root/H[0..2]/H[2..4]/"{H}-{side}-webp80.webp". Nothing else lives there.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace vnkn_serve::lumora_thumbs {

// `hash` has at least four characters.
std::filesystem::path cache_file_path(const std::filesystem::path& root, std::string_view hash, std::uint32_t side);

// Whether `path` is a regular file (links followed) holding at least one byte.
bool cache_file_complete(const std::filesystem::path& path);

// (side, cache file) for every side, in the order given.
std::vector<std::pair<std::uint32_t, std::filesystem::path>> collect_cache_paths(
    const std::vector<std::uint32_t>& sides, const std::filesystem::path& root, std::string_view hash);

}  // namespace vnkn_serve::lumora_thumbs

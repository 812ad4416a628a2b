#pragma once
// A theme package (ZIP, gzip TAR, TAR) unpacked in the install cache, its layout normalised (the
// theme at the top or in one top folder, marked by vantle-theme.yaml) and its content moved into
// the target folder.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::theme::archive {

inline constexpr std::string_view theme_config_file = "vantle-theme.yaml";

struct ArchiveLimits {
    std::uint64_t max_unpacked_bytes = 1ull << 30;
    std::size_t max_entries = 100'000;
};

// Extracts `package` through a temporary folder of the install cache of `themes_root` and moves
// the theme's content into `target` (made when missing). Links, devices, absolute paths and ".."
// refuse the package.
base::Result<void> extract_and_install(std::string_view install_name, const std::filesystem::path& package,
                                       std::string_view themes_root, const std::filesystem::path& target,
                                       const ArchiveLimits& limits = {});

}  // namespace vantle_publish_core::theme::archive

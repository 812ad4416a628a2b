#pragma once
// The Typst package cache: "typst-packages/{namespace}/{name}-{version}" below a cache folder,
// filled from the package registry.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::packages {

struct RegistrySettings {
    // Archives are "{base}/{namespace}/{name}-{version}.tar.gz".
    std::string base = "https://packages.typst.org";
    std::chrono::milliseconds timeout{30'000};  // per request
    std::uint64_t max_archive_bytes = std::uint64_t{64} << 20;
    std::uint64_t max_unpacked_bytes = std::uint64_t{256} << 20;
    std::size_t max_entries = 10'000;
};

std::filesystem::path package_dir(const std::filesystem::path& cache_dir, std::string_view ns, std::string_view name,
                                  std::string_view version);

// Every regular file below a package folder (links skipped), paths relative to it.
base::Result<std::vector<engine::File>> package_files(const std::filesystem::path& dir);

// Nothing to do for a namespace other than "preview" or a package already there; otherwise the
// archive is fetched on a thread of its own (joined), unpacked into a temporary folder beside
// the package folder and renamed into place. The error's message is the failure text.
base::Result<void> download_typst_package_if_missing(const std::filesystem::path& cache_dir, std::string_view ns,
                                                     std::string_view name, std::string_view version,
                                                     const RegistrySettings& settings = {});

}  // namespace vantle_typst::packages

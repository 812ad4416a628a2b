#pragma once
// Path rules of theme installs: the trimmed themes root and the install cache beside it.

#include <filesystem>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::theme::paths {

// White space trimmed at both ends, then trailing "/" runs, then trailing "\" runs.
std::string_view trim_trailing_slash(std::string_view text);

// `cache/theme-install` beside the themes root, whose last component must be `theme`.
base::Result<std::filesystem::path> theme_install_cache_root(std::string_view themes_root);
std::filesystem::path theme_install_downloads_dir(const std::filesystem::path& cache_root);

}  // namespace vantle_publish_core::theme::paths

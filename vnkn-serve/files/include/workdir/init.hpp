#pragma once
// Turning an existing folder into a workspace: the `__vantle` layout (empty site configuration,
// ignore file, cache, theme and extension folders) and the theme, with progress in the
// workspace log channel.

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "quillo_utils/error_record.hpp"
#include "vantle_publish_core/asset_cdn.hpp"

namespace vnkn_serve::workdir::init {

// The error record of the init route: code "workdir_init", the failure's chain of causes.
using WorkdirInitErr = ErrorRecord<"WorkdirInitErr">;

// Lays out the workspace folder and installs the theme from the asset CDN's bases `cdn` (the
// first failure stops it); existing files are left as they are.
base::Result<void> init_site(const std::filesystem::path& work_dir, std::string_view theme,
                             const vantle_publish_core::AssetCdnSettings& cdn);

// The whole initialisation as the route runs it: a workspace log session of kind "init" around
// `init_site`, with its log lines.
base::Result<void> run_init(const std::filesystem::path& work_dir, std::string_view theme,
                            const vantle_publish_core::AssetCdnSettings& cdn);

// Installs a theme into `__vantle/theme` of an initialised work dir with the publishing engine's
// theme installer, from the bases `cdn` (`force` replaces an installed theme of that name; without
// it an installed one is refused with "theme already exists: {}, use force to override"). Holds
// the calling thread until the install has ended; a failed install leaves `__vantle/theme` as it
// was.
base::Result<void> install_theme(const std::filesystem::path& work_dir, std::string_view theme, bool force,
                                 const vantle_publish_core::AssetCdnSettings& cdn);

}  // namespace vnkn_serve::workdir::init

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

namespace vnkn_serve::workdir::init {

// The error record of the init route: code "workdir_init", the failure's chain of causes.
using WorkdirInitErr = ErrorRecord<"WorkdirInitErr">;

// Writes `__vantle/.gitignore` (build output, caches and dependency folders) unless it exists.
base::Result<void> write_vantle_gitignore(const std::filesystem::path& vantle_dir);

// Lays out the workspace folder and installs the theme (the first failure stops it); existing
// files are left as they are.
base::Result<void> init_site(const std::filesystem::path& work_dir, std::string_view theme);

// The whole initialisation as the route runs it: a workspace log session of kind "init" around
// `init_site`, with its log lines.
base::Result<void> run_init(const std::filesystem::path& work_dir, std::string_view theme);

// Installs a theme into `__vantle/theme` of an initialised work dir (the publishing engine's
// theme installer; `force` replaces an installed theme of that name).
base::Result<void> install_theme(const std::filesystem::path& work_dir, std::string_view theme, bool force);

}  // namespace vnkn_serve::workdir::init

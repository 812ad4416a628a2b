#pragma once
// Setting up a site's theme folder: installing a theme into `__vantle/theme` of a work folder and
// writing the vantle folder's `.gitignore`.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/theme/installer.hpp"

namespace vantle_publish::theme {

// The path made absolute against the process's current folder (as given when that fails), as
// text with invalid UTF-8 replaced.
std::string path_display_abs(const std::filesystem::path& path);

// Installs the theme `reference` (a registry reference or a local package) into the themes folder
// of `work_dir` with the installer of `settings` (its asset CDN bases and download limits). The
// reference "paper" (no owner, no version) installs the built-in copy the build carries when no
// base is set, and falls back to it, after a WARN "theme registry failed, installing the built-in
// theme paper: {}" naming the registry's failures, when every registry source fails; any other
// reference with no base set fails with "asset CDN not configured". Logs INFO "Using work
// directory: {}" and "theme install" (field `theme_dir`) under `vantle_publish::theme`. Before
// any download it refuses a missing work folder ("work directory not found: {}; …"), one that is
// no folder ("work directory is not a directory: {}; …") and one without `__vantle/theme`
// ("theme directory not found: {}; …"); then the installer's errors, such as "theme already
// exists: {}, use force to override" without `force`, and for the built-in copy "install built-in
// theme paper failed" over them. A failed install leaves `__vantle/theme` as it was. Blocks the
// calling thread on file work.
boost::asio::awaitable<base::Result<void>> install(
    std::filesystem::path work_dir, std::string reference, bool force,
    vantle_publish_core::theme::installer::ThemeInstallSettings settings);

// Writes `.gitignore` into the vantle folder unless anything is already there (left untouched).
// Error: "create __vantle/.gitignore failed" over the write error.
base::Result<void> write_vantle_gitignore(const std::filesystem::path& vantle_dir);

}  // namespace vantle_publish::theme

#pragma once
// Putting a workspace's configured theme back: the preview start runs it when the workspace has
// no theme at all.

#include <filesystem>

#include "base/async/runtime.hpp"
#include "vantle_publish_core/theme/installer.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace::reset {

// The preview theme of `quillo.json` ("paper" when none) installed into `__vantle/theme`, replacing
// an installed theme of that name, after the extension folders of `__vantle/extend` that are
// missing were made; nothing when that theme is a custom one (its folder holds `package.json`:
// INFO "reset: skip reinstall, custom theme present (package.json)"). Errors, code
// "workspace_reset": "create {}: {}"; "reinstall theme `{}`: {}" with the installer's chain, also
// written to the workspace log channel. Blocking file work runs on the blocking pool.
base::async::Task<WorkspaceResult<void>> reinstall_configured_theme(
    base::async::Runtime& io, vantle_publish_core::theme::installer::ThemeInstallSettings settings,
    std::filesystem::path work_dir);

// Installs the configured theme as `reinstall_configured_theme` does when `__vantle/theme` is
// missing or empty (an entry of any kind counts as a theme, configured or not): support-log line
// "theme missing, installing configured theme" with "theme={} workDir={}", INFO "reset: theme
// missing, installing configured theme" on `workspace_serve`; a failed install writes the warn line
// "preview theme install failed" and returns the install's error.
base::async::Task<WorkspaceResult<void>> ensure_default_theme(
    base::async::Runtime& io, vantle_publish_core::theme::installer::ThemeInstallSettings settings,
    std::filesystem::path work_dir);

}  // namespace vnkn_serve::workspace::reset

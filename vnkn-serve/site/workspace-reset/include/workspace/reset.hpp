#pragma once
// Clearing and setting up again what the service generated in a workspace's `__vantle` folder (the
// workspace reset), and putting a workspace's configured theme back (also run by the preview start
// when the workspace has no theme at all).

#include <filesystem>

#include "base/async/runtime.hpp"
#include "envelopes/workspace_error.hpp"
#include "vantle_publish_core/theme/installer.hpp"

namespace vnkn_serve::workspace {

// Writes the error to the workspace log channel (`workspace_log::emit_error`) and returns it.
WorkspaceError log_reset_failure(WorkspaceError error);

}  // namespace vnkn_serve::workspace

namespace vnkn_serve::workspace::reset {

// Removes every entry of `__vantle` but the preserved ones (`quillo::should_preserve_on_reset`:
// vantle.yaml, .gitignore, quillo/, extend/, names compared exactly), in listing order; the theme
// folder goes through `clear_theme_except_custom`. An entry is judged by its own kind: a link is
// removed, never followed; a folder is moved into the work-dir's staging folder and removed
// there, so nobody sees it half removed. The first failure ends the pass (what went before stays
// gone). Errors: "workdir_not_found" "no `__vantle` under {}"; "workspace_reset" with "read {}: {}",
// "remove dir {}: {}", "remove file {}: {}" or the system's text. Blocking.
WorkspaceResult<void> clear_vantle_except_preserved(const std::filesystem::path& work_dir);

// Removes every entry of the theme folder `theme_dir` (an entry of the folder `vantle_fd`) but
// the custom themes (folders holding a regular file `package.json`, INFO "reset: preserving custom
// theme (package.json)"), folders through `staging` as above; a theme folder left empty is removed
// itself. Errors as above. Blocking.
WorkspaceResult<void> clear_theme_except_custom(int vantle_fd, const std::filesystem::path& theme_dir, int staging);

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

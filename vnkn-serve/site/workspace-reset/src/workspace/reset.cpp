/*
 * Finds the configured theme's name and puts that theme into the workspace, in steps that
 * alternate between the blocking pool and the awaiting coroutine. `ensure_default_theme` looks
 * whether a theme is there and, if not, hands over to `reinstall_configured_theme`, which has
 * `prepare` make the folders before the installer runs. The steps share nothing but copies of the
 * folder path and the values they return. Failures of the pool, of a folder and of the installer
 * all leave here under the code "workspace_reset".
 */
#include "workspace/reset.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "quillo_config/config.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/os_path.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::workspace::reset {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtensionFolders[] = {"templates", "assets", "pages", "dcard"};

WorkspaceError create_failed(const fs::path& dir, const std::error_code& ec) {
    return {"workspace_reset", fmt::format("create {}: {}", os_path::path_to_api_string(dir), ec.message())};
}

// What `prepare` found out; `custom` set means success with nothing left to install.
struct Prepared {
    std::string theme;
    bool custom = false;
};

// The configured theme's name, the theme folder and, unless that theme is a custom one, the
// missing extension folders.
WorkspaceResult<Prepared> prepare(const fs::path& work_dir) {
    Prepared out{quillo::normalize_preview_theme(quillo::load_or_default(work_dir).config.preview.theme)};
    const fs::path theme_root = work_dir / "__vantle" / "theme";
    std::error_code ec;
    // Also makes `__vantle` when that is missing, and is no error when the folder exists. It runs
    // before the custom check, so the theme folder is there afterwards on each successful path.
    fs::create_directories(theme_root, ec);
    if (ec) return std::unexpected(create_failed(theme_root, ec));
    // A missing file gives false, as does one that cannot be looked at, and the install goes
    // ahead. A custom theme returns here, before any extension folder is made.
    if (fs::is_regular_file(theme_root / out.theme / "package.json", ec)) {
        base::log::event(base::log::Level::Info, "workspace_serve",
                         "reset: skip reinstall, custom theme present (package.json)", {{"theme", out.theme}});
        out.custom = true;
        return out;
    }
    // With only `extend/pages` present, the loop makes `templates`, `assets` and `dcard`. Whatever
    // the look-up leaves in `ec` is overwritten by `create_directories`, so the check after it
    // sees that call's outcome alone.
    for (std::string_view name : kExtensionFolders) {
        const fs::path dir = work_dir / "__vantle" / "extend" / name;
        if (fs::exists(fs::status(dir, ec))) continue;  // anything of that name stays, even a file
        fs::create_directories(dir, ec);
        if (ec) return std::unexpected(create_failed(dir, ec));
    }
    return out;
}

}  // namespace

base::async::Task<WorkspaceResult<void>> reinstall_configured_theme(
    base::async::Runtime& io, vantle_publish_core::theme::installer::ThemeInstallSettings settings, fs::path work_dir) {
    // The path is captured by copy because the install below needs `work_dir` again.
    auto prepare_folders = [work_dir] { return prepare(work_dir); };
    auto prepared = co_await io.spawn_blocking(std::move(prepare_folders));
    // Two results are nested here: the outer one says whether the pool ran the step, the inner one
    // is `prepare`'s own. The outer must be tested first, as the inner exists only when it holds a
    // value.
    if (!prepared) co_return std::unexpected(WorkspaceError{"workspace_reset", prepared.error().display_chain()});
    if (!*prepared) co_return std::unexpected(std::move(prepared->error()));
    if ((*prepared)->custom) co_return WorkspaceResult<void>{};
    const std::string theme = (*prepared)->theme;
    // The installer blocks on its file work, so it runs on the blocking pool.
    auto install = vantle_publish::theme::install(work_dir, theme, true, std::move(settings));
    auto installed = co_await io.on_blocking_pool(std::move(install));
    if (!installed) {
        WorkspaceError error{"workspace_reset",
                             fmt::format("reinstall theme `{}`: {}", theme, installed.error().display_chain())};
        // Only an installer failure is written to the channel here; errors of the pool and of
        // `prepare` are returned unlogged. A caller that passes each error to `log_reset_failure`
        // writes this one twice.
        workspace_log::emit_error(error.code, error.message);
        co_return std::unexpected(std::move(error));
    }
    co_return WorkspaceResult<void>{};
}

base::async::Task<WorkspaceResult<void>> ensure_default_theme(
    base::async::Runtime& io, vantle_publish_core::theme::installer::ThemeInstallSettings settings, fs::path work_dir) {
    // The configured theme's name, read only when the theme folder is missing or holds no theme
    // (what killed installs left there is removed first and never counts).
    auto look = [work_dir]() -> std::optional<std::string> {
        const fs::path root = work_dir / "__vantle" / "theme";
        vnkn_serve::fs::remove_left_over(root, vnkn_serve::fs::kStagingPrefix);
        std::error_code ec;
        // The first entry without the staging prefix settles the answer, whatever its kind. A
        // missing folder sets `ec`, which skips the loop and gives the same answer as an empty
        // one: the configured name.
        for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (!it->path().filename().native().starts_with(vnkn_serve::fs::kStagingPrefix)) return std::nullopt;
        return quillo::normalize_preview_theme(quillo::load_or_default(work_dir).config.preview.theme);
    };
    auto looked = co_await io.spawn_blocking(std::move(look));
    if (!looked) co_return std::unexpected(WorkspaceError{"workspace_reset", looked.error().display_chain()});
    // No name means that something is installed already, which is success without a log line.
    if (!*looked) co_return WorkspaceResult<void>{};
    const std::string& theme = **looked;
    support_log::append_line("ops", "theme missing, installing configured theme",
                             fmt::format("theme={} workDir={}", theme, os_path::path_to_api_string(work_dir)));
    base::log::event(base::log::Level::Info, "workspace_serve", "reset: theme missing, installing configured theme",
                     {{"theme", theme}});
    // The configuration is read a second time in there, and that reading decides what is
    // installed; the name found above serves the log lines only.
    auto installed = co_await reinstall_configured_theme(io, std::move(settings), work_dir);
    if (!installed) support_log::append_line("warn", "preview theme install failed", installed.error().message);
    co_return installed;
}

}  // namespace vnkn_serve::workspace::reset

/*
 * Installs a theme into an existing site: the work directory and its themes folder are checked
 * first, and a failed check returns an error with a hint before any installer is built. Otherwise
 * the absolute themes path, the reference and the force flag go to ThemeInstaller, whose result
 * becomes the coroutine's own.
 */
#include "vantle_publish/theme/install.hpp"

#include <system_error>

#include "base/log/log.hpp"
#include "paths/lexical.hpp"
#include "paths/probe.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::theme {
namespace {

namespace fs = std::filesystem;
using vantle_publish_core::theme::ThemeInstallRequest;
using vantle_publish_core::theme::installer::ThemeInstaller;

// The refusals before the installer runs, or the themes folder.
base::Result<fs::path> themes_folder(const fs::path& work_dir, const std::string& work_text) {
    std::error_code ec;
    const auto status = fs::status(work_dir, ec);
    // A missing path sets `ec`, and so does one that cannot be examined, so both get this message.
    // Links are followed, so a link to a directory passes the next check.
    if (ec)
        return base::err::fail("work directory not found: " + work_text +
                               "; check `--work-dir` points to your site root, or run `vantle-publish init` to "
                               "initialize a new site");
    if (!fs::is_directory(status))
        return base::err::fail("work directory is not a directory: " + work_text +
                               "; `--work-dir` must point to a directory");
    const fs::path themes = work_dir / "__vantle" / "theme";
    if (!paths::is_folder(themes))
        return base::err::fail("theme directory not found: " + path_display_abs(themes) +
                               "; ensure `--work-dir` points to an initialized site (with `__vantle/theme`), or run "
                               "`vantle-publish init` to set up the site structure");
    return themes;
}

}  // namespace

// When the path cannot be made absolute it is shown as given, so building a message never fails.
std::string path_display_abs(const fs::path& path) {
    auto absolute = serve::absolutize_path(path);
    return paths::path_text(absolute ? *absolute : path);
}

// The parameters are taken by value because the coroutine may suspend: its frame then owns them,
// and a caller's temporaries may go.
boost::asio::awaitable<base::Result<void>> install(fs::path work_dir, std::string reference, bool force,
                                                   vantle_publish_core::theme::installer::ThemeInstallSettings settings) {
    constexpr std::string_view kTarget = "vantle_publish::theme";
    const std::string work_text = path_display_abs(work_dir);
    base::log::info(kTarget, "Using work directory: {}", work_text);
    // The check runs on `work_dir` itself; `work_text` only serves the messages.
    auto themes = themes_folder(work_dir, work_text);
    if (!themes) co_return std::unexpected(std::move(themes.error()));
    const std::string themes_text = path_display_abs(*themes);
    base::log::event(base::log::Level::Info, kTarget, "theme install", {{"theme_dir", themes_text}});
    const ThemeInstaller installer(std::move(settings));
    ThemeInstallRequest request{.themes_root = themes_text, .name = std::move(reference), .force = force};
    // Awaiting here, rather than handing the awaitable on, keeps `installer` alive in this frame
    // until the install ends.
    co_return co_await installer.install(std::move(request));
}

}  // namespace vantle_publish::theme

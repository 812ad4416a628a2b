/*
 * Installs a theme into a site's themes folder, from the registry or from the package built into
 * the program. The work folder and its themes folder are checked first, so a wrong path fails
 * before the installer is created. The reference then decides the route: the built-in theme's bare
 * name may use the carried package, while other references go to the installer alone. The carried
 * package is written to a temporary folder and passes through the same installer as a local file.
 */
#include "vantle_publish/theme/install.hpp"

#include <fstream>
#include <system_error>

#include "base/log/log.hpp"
#include "base/os/temp_folder.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "theme/builtin.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::theme {
namespace {

namespace fs = std::filesystem;
using vantle_publish_core::theme::ThemeInstallRequest;
using vantle_publish_core::theme::installer::ThemeInstaller;

constexpr std::string_view kTarget = "vantle_publish::theme";

// The refusals before the installer runs, or the themes folder.
base::Result<fs::path> themes_folder(const fs::path& work_dir, const std::string& work_text) {
    std::error_code ec;
    const auto status = fs::status(work_dir, ec);
    // Each failed lookup ends here, one refused for lack of permission as well as a missing
    // folder.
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

// The stream is tested once, after close: a failed open or write leaves it in a failed state, and
// buffered bytes may fail only when close flushes them.
base::Result<void> write_package(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return base::err::fail("write " + paths::path_text(file) + " failed");
    return {};
}

// The built-in copy through the installer's local-package path (unpacked and checked in its
// staging folder), installed under the theme's own name.
boost::asio::awaitable<base::Result<void>> install_copy(const ThemeInstaller& installer, const fs::path& themes,
                                                        const builtin::BuiltinTheme& theme, bool force) {
    // Tested before the temporary folder is made, so a build without the package leaves nothing to
    // remove.
    if (theme.package.empty())
        co_return base::err::fail("built-in theme " + theme.name + " is missing from this build");
    const std::string failed = "install built-in theme " + theme.name + " failed";
    base::log::info(kTarget, "install built-in theme {}", theme.name);
    // Beside the installed themes, hidden from listings and watchers, gone when the install ends.
    auto folder = base::os::TempFolder::make(
        themes, std::string(vnkn_serve::fs::kStagingPrefix) + "-builtin-" + theme.name + "-");
    if (!folder)
        co_return std::unexpected(base::Error(folder.error().message())
                                      .context("create built-in theme package folder failed")
                                      .context(failed));
    // Nothing reads this descriptor; it matters by its lifetime. It stays in the coroutine's frame
    // across the install and, being declared after the folder, is released before the folder is
    // removed.
    const base::os::UniqueFd in_use = vnkn_serve::fs::hold_in_use(folder->path());
    const fs::path package = folder->path() / (theme.name + ".zip");
    if (auto written = write_package(package, theme.package); !written)
        co_return std::unexpected(std::move(written.error()).context(failed));
    // The package path points into the temporary folder, so that folder must live until the
    // awaited install has finished.
    ThemeInstallRequest request{.themes_root = path_display_abs(themes),
                                .name = theme.name,
                                .package_path = paths::path_text(package),
                                .force = force};
    auto installed = co_await installer.install(std::move(request));
    if (!installed) co_return std::unexpected(std::move(installed.error()).context(failed));
    co_return base::Result<void>{};
}

}  // namespace

// Meant for messages and requests, so it does not fail: a path that cannot be made absolute is
// shown as given.
std::string path_display_abs(const fs::path& path) {
    auto absolute = serve::absolutize_path(path);
    return paths::path_text(absolute ? *absolute : path);
}

boost::asio::awaitable<base::Result<void>> install(
    fs::path work_dir, std::string reference, bool force,
    vantle_publish_core::theme::installer::ThemeInstallSettings settings) {
    co_return co_await builtin::install(std::move(work_dir), std::move(reference), force, std::move(settings),
                                        builtin::paper());
}

namespace builtin {

// The name is also the reference to match, the folder looked for among the installed themes and
// the package's file name. The package is only a view, so its bytes must outlive the install.
BuiltinTheme paper() { return {"paper", paper_package()}; }

boost::asio::awaitable<base::Result<void>> install(fs::path work_dir, std::string reference, bool force,
                                                   vantle_publish_core::theme::installer::ThemeInstallSettings settings,
                                                   BuiltinTheme builtin) {
    const std::string work_text = path_display_abs(work_dir);
    base::log::info(kTarget, "Using work directory: {}", work_text);
    auto themes = themes_folder(work_dir, work_text);
    if (!themes) co_return std::unexpected(std::move(themes.error()));
    const std::string themes_text = path_display_abs(*themes);
    base::log::event(base::log::Level::Info, kTarget, "theme install", {{"theme_dir", themes_text}});
    // Must be read before the next line moves the settings into the installer.
    const bool registry_configured = vantle_publish_core::configured_cdn_bases(settings.cdn).has_value();
    const ThemeInstaller installer(std::move(settings));
    // Compared before the reference is moved into the request. Blanks around it do not count: "
    // paper " matches "paper", while "x/paper" does not.
    const bool is_builtin = base::text::trim(reference) == builtin.name;
    std::error_code ec;
    // An installed copy without `force` is the installer's refusal, whatever the source.
    const bool kept = !force && fs::exists(fs::status(*themes / builtin.name, ec));
    ThemeInstallRequest request{.themes_root = themes_text, .name = std::move(reference), .force = force};
    // Other themes have no copy to fall back on. A kept copy also goes this way, so that the
    // installer's refusal is returned as it is and not taken for a registry failure.
    if (!is_builtin || kept) co_return co_await installer.install(std::move(request));
    // install_copy takes its arguments by reference, which holds because it is awaited here while
    // this frame owns them.
    if (!registry_configured) co_return co_await install_copy(installer, *themes, builtin, force);
    auto registry = co_await installer.install(std::move(request));
    if (registry) co_return registry;
    base::log::warn(kTarget, "theme registry failed, installing the built-in theme {}: {}", builtin.name,
                    registry.error().display_chain());
    // From here the copy's own result is returned; the registry's failure is found only in the
    // warning above.
    co_return co_await install_copy(installer, *themes, builtin, force);
}

}  // namespace builtin

}  // namespace vantle_publish::theme

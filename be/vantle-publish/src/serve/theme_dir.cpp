/*
 * Finds the theme folder of a serve run and tells whether that theme is under development. An
 * explicit theme folder comes first, then a theme named in the settings, then the first suitable
 * folder found by scanning. The development check and its log label resolve the theme again on
 * each call.
 */
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {
namespace {

// The first folder of the themes folder, in listing order, that is not a development copy
// (no entry `dev`), has a UTF-8 name and is no install's staging folder.
base::Result<fs::path> scan_themes(const fs::path& themes) {
    std::error_code ec;
    fs::directory_iterator it(themes, ec);
    if (ec)
        return std::unexpected(base::err::os_error(ec).context("detect theme dir failed: " + paths::path_text(themes)));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec)) continue;
        const fs::path& folder = it->path();
        // `symlink_status` does not follow links, so a `dev` link whose target is gone still marks
        // a development copy.
        if (fs::exists(fs::symlink_status(folder / "dev", entry_ec))) continue;
        if (!base::text::is_valid_utf8(folder.filename().native())) continue;
        if (folder.filename().native().starts_with(vnkn_serve::fs::kStagingPrefix)) continue;  // an install's
        return themes / folder.filename();
    }
    // A failed increment turns the iterator into the end one, so the loop can finish with an error
    // that must not pass for "theme not found".
    if (ec)
        return std::unexpected(base::err::os_error(ec).context("detect theme dir failed: " + paths::path_text(themes)));
    return base::err::fail("theme not found");
}

}  // namespace

base::Result<fs::path> ServeArgs::get_theme_dir() const {
    if (theme_dir) return absolutize_path(*theme_dir);
    auto vantle = get_vantle_dir();
    if (!vantle) return vantle;
    const fs::path themes = *vantle / "theme";
    // An empty name counts as none. A given name is not checked for existence.
    if (theme && !theme->empty()) return themes / *theme;
    return scan_themes(themes);
}

bool ServeArgs::is_theme_dev() const {
    if (theme_dev) return true;
    auto theme = get_theme_dir();
    // A theme that cannot be resolved counts as not in development, unless the flag has already
    // decided.
    return theme && paths::is_regular_file(*theme / "package.json");
}

std::string ServeArgs::theme_dev_log_label() const {
    auto theme = get_theme_dir();
    if (!theme) return theme_dev ? "true" : "false";
    const bool dev = is_theme_dev();
    if (dev && paths::is_regular_file(*theme / "package.json")) return "true (package.json)";
    return dev ? "true" : "false";
}

}  // namespace vantle_publish::serve

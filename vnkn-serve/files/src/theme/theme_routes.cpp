/*
 * Answers two questions over HTTP: whether a workspace has a given theme, and which themes the CDN
 * offers. The first looks at local folders, the second makes a network request on every call. Both
 * turn failures into an `FsError` with a code and a message.
 */
#include "theme/theme_routes.hpp"

#include <filesystem>
#include <system_error>

#include "base/text/white_space.hpp"
#include "httpd/app_state.hpp"
#include "httpd/route_rows.hpp"
#include "theme/envelopes.hpp"
#include "theme/fetch_index.hpp"
#include "theme/forms.hpp"
#include "theme/lookup.hpp"

namespace vnkn_serve::httpd {

namespace {

Answer<OkThemeExists, ErrFs> theme_exists(const Call&, ThemeExistsForm f) {
    std::error_code ec;
    // A NUL would end the name the system sees early.
    if (f.work_dir.find('\0') != std::string::npos || !std::filesystem::is_directory(f.work_dir, ec))
        return fs::FsError{std::string(fs::fs_code::workdir_invalid), "not a directory: " + f.work_dir};
    const std::string_view name = base::text::trim(f.name);
    // A blank name is answered with a default result, not an error.
    if (name.empty()) return theme::ThemeExistsOut{};
    auto rel_path = theme::local_theme_rel_path(f.work_dir, name);
    // Braced initialisers run from left to right, so `has_value()` is read before the path is
    // moved.
    return theme::ThemeExistsOut{rel_path.has_value(), std::move(rel_path)};
}

Answer<OkThemeCatalog, ErrFs> theme_catalog(const Call& call) {
    auto index = theme::fetch_index(call.state.serve_args->asset_cdn);
    // The message carries the whole chain of causes, including the line of each base that failed.
    if (!index) return fs::FsError{"theme_catalog", index.error().display_chain()};
    return theme::catalog_of(std::move(*index));
}

}  // namespace

std::vector<Route> theme_routes() {
    return {
        // The catalogue's failure is documented under 502; the route answers it with 400.
        error_documented_as(get<&theme_catalog>("/theme/catalog", "theme_catalog"), 502),
        post<&theme_exists>("/theme/exists", "theme_exists"),
    };
}

}  // namespace vnkn_serve::httpd

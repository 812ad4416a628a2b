#pragma once
// The theme the build carries ("paper", zipped from themes/paper at build time) and the install
// that falls back to it.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/theme/installer.hpp"

namespace vantle_publish::theme::builtin {

// The package bytes of the theme paper (a ZIP whose one top folder is the theme).
std::string_view paper_package();

// A theme installable without the registry: its name and its package.
struct BuiltinTheme {
    std::string name;
    std::string_view package;
};

// The built-in theme "paper".
BuiltinTheme paper();

// `theme::install` with `builtin` as the built-in copy: for the reference that is exactly its
// name (no owner, no version) the copy is installed when no asset CDN base is set, and after a
// WARN "theme registry failed, installing the built-in theme {}: {}" (the name and the registry's
// failures) when every registry source fails. A package that is empty fails with "built-in theme
// {} is missing from this build"; one that does not install fails with "install built-in theme {}
// failed" over the installer's error. Either way `__vantle/theme` is left as it was.
boost::asio::awaitable<base::Result<void>> install(std::filesystem::path work_dir, std::string reference, bool force,
                                                   vantle_publish_core::theme::installer::ThemeInstallSettings settings,
                                                   BuiltinTheme builtin);

}  // namespace vantle_publish::theme::builtin

/*
 * Bridges init to the theme installer: it packs the CDN settings, runs the install through
 * run_here and returns its outcome as a plain result.
 */
#include "base/async/run_here.hpp"
#include "vantle_publish/theme/install.hpp"
#include "workdir/init.hpp"

namespace vnkn_serve::workdir::init {

base::Result<void> install_theme(const std::filesystem::path& work_dir, std::string_view theme, bool force,
                                 const vantle_publish_core::AssetCdnSettings& cdn) {
    vantle_publish_core::theme::installer::ThemeInstallSettings settings{.cdn = cdn};
    auto ended =
        base::async::run_here(vantle_publish::theme::install(work_dir, std::string(theme), force, std::move(settings)));
    // Two layers of result: the outer error comes from run_here, the inner value is the install's
    // own.
    if (!ended) return std::unexpected(std::move(ended.error()));
    return std::move(*ended);
}

}  // namespace vnkn_serve::workdir::init

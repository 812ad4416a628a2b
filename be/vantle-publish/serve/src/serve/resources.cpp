/*
 * Fills the output folder with the files that are copied as they are. The theme's assets, its
 * built assets in dev mode and the extend assets go one after another into a single assets folder,
 * while the extend pages go into the output folder itself. A source folder that does not exist is
 * skipped, but a path that cannot be resolved or a copy that fails ends the call, and what was
 * copied before stays.
 */
#include <string>
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/serve/folder_copy.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/resources.hpp"

namespace vantle_publish::serve {
namespace {

using paths::is_folder;

// Looks at the path without following a link, so a link whose target is missing counts as present
// and no folder is created over it. If the look itself fails, the creation is still tried and
// gives the error to report.
base::Result<void> ensure_folder(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return {};
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(base::err::os_error(ec).context("failed to create assets dir"));
    return {};
}

base::Result<void> copy_labelled(std::string_view label, const fs::path& source, const fs::path& target) {
    base::log::info(kLogTarget, "copy {} from {} to {}", label, paths::path_text(source), paths::path_text(target));
    if (auto copied = copy_dir(source, target); !copied)
        return std::unexpected(std::move(copied.error()).context("copy " + std::string(label) + " failed"));
    return {};
}

}  // namespace

base::Result<void> copy_resources(const ServeArgs& args) {
    auto destination = args.get_assets_dist_dir();
    if (!destination) return std::unexpected(std::move(destination.error()));
    // Made before any source is looked at, so the assets folder is there even when none of the
    // three sources exists.
    if (auto made = ensure_folder(*destination); !made) return made;

    auto theme = args.get_theme_dir();
    if (!theme) return std::unexpected(std::move(theme.error()));
    if (const fs::path assets = *theme / "assets"; is_folder(assets)) {
        if (auto copied = copy_labelled("theme assets", assets, *destination); !copied) return copied;
    }
    // Both conditions are needed: outside dev mode a `dist/assets` folder left in the theme is not
    // copied.
    if (const fs::path built = *theme / "dist" / "assets"; args.is_theme_dev() && is_folder(built)) {
        if (auto copied = copy_labelled("theme dist/assets", built, *destination); !copied) return copied;
    }
    auto extend = args.get_extend_assets_dir();
    if (!extend) return std::unexpected(std::move(extend.error()));
    if (is_folder(*extend)) {
        if (auto copied = copy_labelled("extend assets", *extend, *destination); !copied) return copied;
    }
    return {};
}

base::Result<void> copy_extend_pages(const ServeArgs& args) {
    auto pages = args.get_extend_pages_dir();
    if (!pages) return std::unexpected(std::move(pages.error()));
    // Returned before the output folder is resolved, so a site without extend pages cannot fail on
    // that path.
    if (!is_folder(*pages)) return {};
    auto dist = args.get_dist_dir();
    if (!dist) return std::unexpected(std::move(dist.error()));
    return copy_labelled("extend pages", *pages, *dist);
}

}  // namespace vantle_publish::serve

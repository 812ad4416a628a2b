#pragma once
// Puts one theme into a site's themes folder, from a local package or from the registry on the
// asset CDN. The package is unpacked and checked in a staging folder beside the theme folder;
// only a good theme replaces an installed one.

#include <filesystem>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/theme/install_request.hpp"
#include "vantle_publish_core/asset_cdn.hpp"
#include "vantle_publish_core/theme/download.hpp"

namespace vantle_publish_core::theme::installer {

struct ThemeInstallSettings {
    AssetCdnSettings cdn;
    download::ThemePackageLimits limits{};
    // Trusts https servers through the certificates of this PEM file only; none: the system's store.
    std::optional<std::filesystem::path> ca_file{};
};

class ThemeInstaller {
public:
    explicit ThemeInstaller(ThemeInstallSettings settings) : settings_(std::move(settings)) {}
    boost::asio::awaitable<base::Result<void>> install(ThemeInstallRequest request) const;

private:
    ThemeInstallSettings settings_;
};

}  // namespace vantle_publish_core::theme::installer

#pragma once
// The two base URLs of the asset CDN (no trailing "/"), always tried primary first.

#include <string>

namespace vantle_publish_core {

struct AssetCdnSettings {
    std::string primary_base_url;
    std::string fallback_base_url;
    friend bool operator==(const AssetCdnSettings&, const AssetCdnSettings&) = default;
};

}  // namespace vantle_publish_core

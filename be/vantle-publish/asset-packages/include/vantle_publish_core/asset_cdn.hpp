#pragma once
// The two base URLs of the asset CDN (no trailing "/"), always tried primary first. Both are
// settings without built-in values.

#include <string>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core {

struct AssetCdnSettings {
    std::string primary_base_url;
    std::string fallback_base_url;
    friend bool operator==(const AssetCdnSettings&, const AssetCdnSettings&) = default;
};

// The bases that are set, primary first, each without trailing "/"; "asset CDN not configured:
// primary_base_url and fallback_base_url are empty" when neither is.
base::Result<std::vector<std::string>> configured_cdn_bases(const AssetCdnSettings& cdn);

}  // namespace vantle_publish_core

#include "vantle_publish_core/asset_cdn.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish_core {

base::Result<std::vector<std::string>> configured_cdn_bases(const AssetCdnSettings& cdn) {
    std::vector<std::string> bases;
    for (const std::string& base : {cdn.primary_base_url, cdn.fallback_base_url}) {
        std::string_view trimmed = base::text::trim(base);
        while (trimmed.ends_with('/')) {
            trimmed.remove_suffix(1);
        }
        if (!trimmed.empty()) {
            bases.emplace_back(trimmed);
        }
    }
    if (bases.empty()) {
        return base::err::fail("asset CDN not configured: primary_base_url and fallback_base_url are empty");
    }
    return bases;
}

}  // namespace vantle_publish_core

#pragma once
// The answer of the thumbnail preparation route.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::lumora_thumbs {

// One rendition of an image.
struct LumoraPreparedVariant {
    std::uint32_t max_side = 0;
    // The cache file, or the source's absolute path when it is passed through.
    std::string path;
    std::string content_type;
    // The source is answered unconverted (GIF, SVG).
    bool passthrough = false;
};

struct LumoraPreparedAsset {
    // The request item's path, unchanged.
    std::string local_path;
    // One per distinct non-zero side, ascending.
    std::vector<LumoraPreparedVariant> variants;
};

// One asset per request item, in request order.
struct LumoraPrepareAssetsOut {
    std::vector<LumoraPreparedAsset> items;
};

const base::json::form::Record<LumoraPreparedVariant>& form_record(std::type_identity<LumoraPreparedVariant>);
const base::json::form::Record<LumoraPreparedAsset>& form_record(std::type_identity<LumoraPreparedAsset>);
const base::json::form::Record<LumoraPrepareAssetsOut>& form_record(std::type_identity<LumoraPrepareAssetsOut>);

}  // namespace vnkn_serve::lumora_thumbs

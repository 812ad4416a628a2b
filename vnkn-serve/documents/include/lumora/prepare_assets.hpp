#pragma once
// Thumbnail preparation for the blog product: for each image of the request, in order, a WebP
// rendition per wanted longest side in the content-addressed cache below `cacheRoot` (decoded at
// most once, not at all when every rendition exists), or the source itself for GIF and SVG.
// Blocking; the sides of one image run on the data-parallel pool. The first failing item ends the
// call with its error; renditions written before stay in the cache.

#include <expected>

#include "lumora/forms.hpp"
#include "lumora/records.hpp"
#include "lumora/thumbs_error.hpp"

namespace vnkn_serve::lumora_thumbs {

std::expected<LumoraPrepareAssetsOut, LumoraThumbsError> prepare_assets(const LumoraPrepareAssetsForm& form);

}  // namespace vnkn_serve::lumora_thumbs

#pragma once
// Thumbnail preparation for the blog product: for each image of the request, in order, a WebP
// rendition per wanted longest side in the content-addressed cache below `cacheRoot` (decoded at
// most once, not at all when every rendition exists), or the source itself for GIF and SVG.
// Blocking; on the data-parallel pool, up to one image per processor (their decoded pixels 256 MiB
// together at most, or one image alone) is decoded side by side, then the sides of those images
// are made side by side, and then their files are written, image after image. The first failing
// item ends the call with its error: renditions written for the items before it stay in the
// cache, and nothing is written for the items after it.

#include <expected>

#include "lumora/forms.hpp"
#include "lumora/records.hpp"
#include "lumora/thumbs_error.hpp"

namespace vnkn_serve::lumora_thumbs {

std::expected<LumoraPrepareAssetsOut, LumoraThumbsError> prepare_assets(const LumoraPrepareAssetsForm& form);

}  // namespace vnkn_serve::lumora_thumbs

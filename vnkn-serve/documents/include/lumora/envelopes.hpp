#pragma once
// The success envelopes of the thumbnail routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "lumora/records.hpp"

namespace vnkn_serve::httpd {

using OkLumoraPrepareAssets = Ok<"OkLumoraPrepareAssets", lumora_thumbs::LumoraPrepareAssetsOut>;

}  // namespace vnkn_serve::httpd

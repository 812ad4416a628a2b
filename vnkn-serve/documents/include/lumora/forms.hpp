#pragma once
// The request form of the thumbnail preparation route.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::lumora_thumbs {

namespace form = base::json::form;

struct LumoraPrepareAssetItem {
    std::string local_path;
    // Longest-side sizes in pixels of the variants wanted; empty lists and zeros are read as sent.
    std::vector<std::uint32_t> max_sides;
};

struct LumoraPrepareAssetsForm {
    // The global thumbnail cache chosen by the desktop application; no workspace is involved.
    std::string cache_root;
    std::vector<LumoraPrepareAssetItem> items;
};

const form::Record<LumoraPrepareAssetItem>& form_record(std::type_identity<LumoraPrepareAssetItem>);
const form::Record<LumoraPrepareAssetsForm>& form_record(std::type_identity<LumoraPrepareAssetsForm>);

}  // namespace vnkn_serve::lumora_thumbs

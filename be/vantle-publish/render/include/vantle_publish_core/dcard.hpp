#pragma once
// Content-card manifests: the script and style files a card needs, their URLs in the site output,
// and the data blocks that announce them to the page.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::dcard {

struct DcardManifest {
    // The folder of the manifest file; its `assets` folder holds the card's files.
    std::optional<std::string> manifest_base_dir;
    // The file name without ".dcard.yaml".
    std::string name;
    std::optional<std::vector<std::string>> js;
    std::optional<std::vector<std::string>> css;
};

enum class AssetKind { Js, Css };

// The URLs of the card's scripts or styles: absolute entries unchanged, others below the card's
// folder in the site output with the build stamp.
std::vector<std::string> assets_res(const render::RenderSite& engine, const DcardManifest& manifest, AssetKind kind);

// Makes the card's `assets` folder available in the site output as "dcard-{name}".
base::Result<void> dist_assets(const render::RenderSite& engine, const DcardManifest& manifest);

// One `script` data block per card that has scripts or styles, concatenated; the cards' folders
// copied (once per run outside a preview).
base::Result<std::optional<std::string>> assets_parse(const render::RenderSite& engine,
                                                      const std::set<std::string>& references);

}  // namespace vantle_publish_core::dcard

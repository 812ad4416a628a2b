#pragma once
// Reading the manifests from the root of a file source.

#include <optional>

#include "base/embed/embed.hpp"
#include "base/err/error.hpp"
#include "tpls/manifest.hpp"

namespace tpls::assets {

// "img-manifest.json": absent when the source lacks it; a malformed one fails with
// "invalid img manifest format: {}".
base::Result<std::optional<manifest::ImageManifest>> image_manifest_from_embed(const base::embed::Embed& source);

// "assets-manifest.json": absent when the source lacks it; one that fits neither form fails
// with "invalid assets manifest format: {}".
base::Result<std::optional<manifest::AssetsManifest>> assets_manifest_from_embed(const base::embed::Embed& source);

}  // namespace tpls::assets

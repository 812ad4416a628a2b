#pragma once
// The image manifest (source image to released, content-hashed path) and the asset manifest
// (entry point to its script and style-sheet files), with their look-ups.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/hash/string_map.hpp"

namespace tpls::shared_context {
struct SharedContext;
}

namespace tpls::manifest {

struct ImageManifest {
    base::hash::StringMap<std::string> images;

    // The released path of `file` (leading "@/" removed), preferring the language variant
    // "{stem}.{lang}.{ext}" when a language is given.
    const std::string* get(std::string_view file, std::optional<std::string_view> lang) const;
};

enum class AssetType { Js, Css };

struct Assets {
    std::map<AssetType, std::vector<std::string>> assets;

    // Script or link tags of the files of one type, joined without separators: paths starting
    // with "/", "http://" or "https://" as they are, others after the prefix (`cdn` when not
    // empty, else the context's assets prefix).
    std::string to_html(const shared_context::SharedContext& context, AssetType type,
                        std::optional<std::string_view> cdn) const;
};

struct AssetsManifest {
    std::map<std::string, Assets, std::less<>> entrypoints;

    // The native form, else a bundler manifest (entry chunks only); the error is the bundler
    // reader's message.
    static base::Result<AssetsManifest> from_bytes(std::string_view bytes);
};

// One chunk of a bundler manifest.
struct ViteAssets {
    std::string file;
    bool is_entry = false;
    std::vector<std::string> css;
};
using ViteManifest = std::map<std::string, ViteAssets>;

AssetsManifest from_vite(const ViteManifest& vite);

}  // namespace tpls::manifest

/*
 * Reads an assets manifest in either of two JSON layouts into one map from entry point to script
 * and style paths, and renders such paths as HTML tags. The native layout is tried first; bytes
 * that do not fit it are read as a Vite manifest, which is then reduced to its entry chunks. Image
 * lookup by file and language works on a map of its own.
 */
#include "tpls/manifest.hpp"

#include "base/json/form.hpp"
#include "tpls/shared_context.hpp"

namespace tpls::manifest {
namespace {

namespace form = base::json::form;

struct NativeEntry {
    std::map<std::string, std::vector<std::string>> assets;
};
const form::Record<NativeEntry>& form_record(std::type_identity<NativeEntry>) {
    static const form::Record<NativeEntry> r{"Assets", {form::required<&NativeEntry::assets>("assets")}};
    return r;
}

struct NativeManifest {
    std::map<std::string, NativeEntry> entrypoints;
};
const form::Record<NativeManifest>& form_record(std::type_identity<NativeManifest>) {
    static const form::Record<NativeManifest> r{"AssetsManifest",
                                                {form::required<&NativeManifest::entrypoints>("entrypoints")}};
    return r;
}

std::optional<AssetType> asset_type(std::string_view name) {
    if (name == "js") return AssetType::Js;
    if (name == "css") return AssetType::Css;
    return std::nullopt;
}

// Nothing is returned both for bytes of another form and for an asset type other than "js" or
// "css". One unknown type rejects the whole manifest, and from_bytes() then tries the Vite layout.
std::optional<AssetsManifest> read_native(std::string_view bytes) {
    auto native = form::read<NativeManifest>(bytes);
    if (!native) return std::nullopt;
    AssetsManifest out;
    for (auto& [name, entry] : native->entrypoints) {
        Assets assets;
        for (auto& [type_name, paths] : entry.assets) {
            auto type = asset_type(type_name);
            if (!type) return std::nullopt;
            assets.assets[*type] = std::move(paths);
        }
        out.entrypoints.emplace(name, std::move(assets));
    }
    return out;
}

}  // namespace

// Only `file` has to be present; a chunk may leave out the other two.
const form::Record<ViteAssets>& form_record(std::type_identity<ViteAssets>) {
    static const form::Record<ViteAssets> r{"ViteAssets",
                                            {
                                                form::required<&ViteAssets::file>("file"),
                                                form::defaulted<&ViteAssets::is_entry>("isEntry"),
                                                form::defaulted<&ViteAssets::css>("css"),
                                            }};
    return r;
}

// The variant for the language is tried before the plain name: "@/img/logo.png" with "de" looks
// for "img/logo.de.png", then "img/logo.png". A name without a dot has no variant. The result
// points into `images`, or is null when neither is there.
const std::string* ImageManifest::get(std::string_view file, std::optional<std::string_view> lang) const {
    while (file.starts_with("@/")) file.remove_prefix(2);
    if (lang) {
        std::size_t dot = file.rfind('.');
        if (dot != std::string_view::npos) {
            std::string variant(file.substr(0, dot));
            variant += '.';
            variant += *lang;
            variant += file.substr(dot);
            if (auto it = images.find(variant); it != images.end()) return &it->second;
        }
    }
    auto it = images.find(file);
    return it == images.end() ? nullptr : &it->second;
}

std::string Assets::to_html(const shared_context::SharedContext& context, AssetType type,
                            std::optional<std::string_view> cdn) const {
    // An empty `cdn` counts as none. The prefix is joined without a separator, so "/static/" and
    // "app.js" give "/static/app.js".
    std::string_view prefix = cdn && !cdn->empty() ? *cdn : std::string_view(context.custom.assets_prefix);
    auto list = assets.find(type);
    if (list == assets.end()) return {};
    std::string out;
    // A rough size per tag that only saves reallocations; longer paths still fit.
    out.reserve(list->second.size() * 200);
    for (const std::string& path : list->second) {
        // A leading slash also covers "//host/app.js", which therefore gets no prefix.
        bool as_is = path.starts_with("/") || path.starts_with("http://") || path.starts_with("https://");
        out += type == AssetType::Js ? "<script src=\"" : "<link rel=\"stylesheet\" href=\"";
        if (!as_is) out += prefix;
        out += path;
        out += type == AssetType::Js ? "\"></script>" : "\"></link>";
    }
    return out;
}

AssetsManifest from_vite(const ViteManifest& vite) {
    AssetsManifest out;
    for (const auto& [key, chunk] : vite) {
        if (!chunk.is_entry) continue;
        Assets assets;
        assets.assets[AssetType::Js] = {chunk.file};
        // Set even when the chunk has no styles; to_html() renders the empty list as an empty
        // string.
        assets.assets[AssetType::Css] = chunk.css;
        out.entrypoints.emplace(key, std::move(assets));
    }
    return out;
}

base::Result<AssetsManifest> AssetsManifest::from_bytes(std::string_view bytes) {
    if (auto native = read_native(bytes)) return std::move(*native);
    auto vite = form::read<ViteManifest>(bytes);
    // When both readings fail, the error tells about the Vite one; why the native one failed is
    // not kept.
    if (!vite) return base::err::fail(form::failure_text(bytes, vite.error()));
    return from_vite(*vite);
}

}  // namespace tpls::manifest

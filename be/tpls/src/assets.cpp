/*
 * Loads the two manifests of a file source and tells an absent file apart from a broken one:
 * absence gives an empty optional, a parse failure gives an error that carries the parser's
 * complaint. Both loaders go the same way: fetch the file by its fixed name, parse its bytes, log
 * the result at debug level and return it. The helpers in the unnamed namespace serve those log
 * lines, turning a parsed manifest back into JSON text.
 */
#include "assets.hpp"

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"

namespace tpls::assets {
namespace {

constexpr std::string_view log_target = "tpls::assets";

std::string image_manifest_text(const manifest::ImageManifest& m) {
    base::json::Object object;
    for (const auto& [from, to] : m.images) object.emplace(from, to);
    return base::json::to_string(base::json::Value(std::move(object)));
}

// Gives text of the form {"main":{"css":["a.css"],"js":["a.js"]}}; a type other than Js is listed
// as "css".
std::string assets_manifest_text(const manifest::AssetsManifest& m) {
    base::json::Object entries;
    for (const auto& [name, assets] : m.entrypoints) {
        base::json::Object lists;
        for (const auto& [type, paths] : assets.assets) {
            base::json::Array items(paths.begin(), paths.end());
            lists.emplace(type == manifest::AssetType::Js ? "js" : "css", std::move(items));
        }
        entries.emplace(name, std::move(lists));
    }
    return base::json::to_string(base::json::Value(std::move(entries)));
}

}  // namespace

base::Result<std::optional<manifest::ImageManifest>> image_manifest_from_embed(const base::embed::Embed& source) {
    auto file = source.get("img-manifest.json");
    if (!file) {
        base::log::info(log_target, "not found img-manifest.json");
        return std::nullopt;
    }
    auto images = base::json::form::read<std::map<std::string, std::string>>(file->data);
    if (!images) {
        return base::err::fail("invalid img manifest format: " +
                               base::json::form::failure_text(file->data, images.error()));
    }
    manifest::ImageManifest out;
    out.images.reserve(images->size());
    // Map keys are const, so `from` is copied while `to` can be moved out.
    for (auto& [from, to] : *images) out.images.emplace(from, std::move(to));
    base::log::debug(log_target, "image manifest: {}", image_manifest_text(out));
    return out;
}

base::Result<std::optional<manifest::AssetsManifest>> assets_manifest_from_embed(const base::embed::Embed& source) {
    auto file = source.get("assets-manifest.json");
    if (!file) {
        // A warning, where a missing image manifest is logged as info.
        base::log::warn(log_target, "not found assets-manifest.json");
        return std::nullopt;
    }
    auto manifest = manifest::AssetsManifest::from_bytes(file->data);
    if (!manifest) return base::err::fail("invalid assets manifest format: " + manifest.error().message());
    base::log::debug(log_target, "assets manifest: {}", assets_manifest_text(*manifest));
    return std::move(*manifest);
}

}  // namespace tpls::assets

/*
 * Turns a set of dcard references into script elements that hold the URLs of each card's js and
 * css files as JSON. For each reference the manifest is looked up, its asset folder is synced
 * through the dcard host, and the URLs are written out. Outside preview the host's set of synced
 * references lets later calls skip the copy, while in preview each call copies again. The first
 * failure ends the whole parse, and blocks already built are dropped.
 */
#include "vantle_publish_core/dcard.hpp"

#include <memory>

#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::dcard {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::dcard";

std::string folder_name(const DcardManifest& manifest) { return "dcard-" + manifest.name; }

// Entries such as "//host/x.js" count as absolute, so this test has to run before assets_res
// strips leading slashes.
bool is_absolute_entry(std::string_view entry) {
    return entry.starts_with("https://") || entry.starts_with("http://") || entry.starts_with("//");
}

// An empty list is written as null, not as [], so a reader of the block must accept null under
// either key.
void write_list(base::json::Writer& w, const std::vector<std::string>& urls) {
    if (urls.empty()) {
        w.null();
        return;
    }
    w.begin_array();
    for (const auto& url : urls) w.string(url);
    w.end_array();
}

// Absolute references and ".." segments could name folders outside the theme.
bool is_confined(std::string_view reference) {
    if (reference.starts_with('/') || reference.starts_with('\\') || reference.find(':') != std::string_view::npos)
        return false;
    // Whole segments are compared, split at both kinds of slash: "a/../b" is refused, "a..b"
    // passes. The <= gives a trailing empty segment its round: for "a/" the position reaches 2,
    // the segment is empty, and the loop ends at 3.
    std::size_t pos = 0;
    while (pos <= reference.size()) {
        std::size_t end = reference.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = reference.size();
        if (reference.substr(pos, end - pos) == "..") return false;
        pos = end + 1;
    }
    return true;
}

// The JSON inside a script element must not close it.
void escape_script_end(std::string& json) {
    // JSON reads "\/" as "/", so the parsed text stays the same. The replacement is three
    // characters long, hence the step of 3 past it.
    for (std::size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at + 3))
        json.replace(at, 2, "<\\/");
}

std::string joined_references(const std::set<std::string>& references) {
    std::string out;
    for (const auto& r : references) out += (out.empty() ? "" : ", ") + r;
    return "{" + out + "}";
}

}  // namespace

std::vector<std::string> assets_res(const render::RenderSite& engine, const DcardManifest& manifest, AssetKind kind) {
    // No slash is added before "assets/", so asset_base_url has to end with its own.
    const std::string folder_url = engine.site()->asset_base_url + "assets/" + folder_name(manifest);
    const auto& list = kind == AssetKind::Js ? manifest.js : manifest.css;
    std::vector<std::string> out;
    if (!list) return out;
    for (std::string_view entry : *list) {
        if (is_absolute_entry(entry)) {
            out.emplace_back(entry);
            continue;
        }
        while (entry.starts_with('/')) entry.remove_prefix(1);
        // For a manifest named "chart", the entry "/js/a.js" ends up as
        // "assets/dcard-chart/js/a.js?t=" plus the build timestamp, so the URL changes when the
        // timestamp does.
        out.push_back(folder_url + "/" + std::string(entry) + "?t=" + config::build_timestamp());
    }
    return out;
}

base::Result<void> dist_assets(const render::RenderSite& engine, const DcardManifest& manifest) {
    // The view must not outlive the text: value_or gives a temporary.
    const std::string base_dir = manifest.manifest_base_dir.value_or("");
    std::string_view base = base_dir;
    while (base.ends_with('/')) base.remove_suffix(1);
    auto host = engine.dcard_host();
    if (!host) return std::unexpected(std::move(host.error()));
    // The target folder name must stay the one assets_res puts in its URLs, or pages would point
    // at files that were not synced there.
    return (*host)->sync_dcard_assets(std::string(base) + "/assets", folder_name(manifest));
}

base::Result<std::optional<std::string>> assets_parse(const render::RenderSite& engine,
                                                      const std::set<std::string>& references) {
    base::log::info(kTarget, "parse dcard manifests: {}", joined_references(references));
    auto extensions = engine.extensions();
    if (!extensions) return std::unexpected(std::move(extensions.error()));
    auto host = engine.dcard_host();
    if (!host) return std::unexpected(std::move(host.error()));
    const bool preview = (*extensions)->env_is_preview();

    std::string blocks;
    // The set iterates in sorted order, so the same references give their blocks in the same
    // order.
    for (const auto& reference : references) {
        if (!is_confined(reference)) return base::err::fail("not found dcard manifest: " + reference);
        auto resolver = engine.assets();
        if (!resolver) return std::unexpected(std::move(resolver.error()));
        auto manifest = (*resolver)->find_dcard_manifest(reference);
        if (!manifest) return base::err::fail("not found dcard manifest: " + reference);
        // Without this check dist_assets would fall back to an empty base and sync from "/assets".
        if (!manifest->manifest_base_dir) return base::err::fail("dcard manifest_base_dir missing: " + reference);

        if (preview) {
            if (auto copied = dist_assets(engine, *manifest); !copied)
                return std::unexpected(std::move(copied.error()));
        } else {
            auto disted = (*host)->disted_dcard_manifests();
            if (!disted || !disted->contains(reference)) {
                // The host's set is shared, so a copy is extended and swapped in. The swap comes
                // after the sync has succeeded; a failed copy leaves the reference unrecorded and
                // the next call tries again.
                auto next = disted ? std::make_shared<std::set<std::string>>(*disted)
                                   : std::make_shared<std::set<std::string>>();
                next->insert(reference);
                if (auto copied = dist_assets(engine, *manifest); !copied) {
                    return std::unexpected(std::move(copied.error()));
                }
                (*host)->update_disted_dcard_manifests(std::move(next));
            }
        }

        const auto js = assets_res(engine, *manifest, AssetKind::Js);
        const auto css = assets_res(engine, *manifest, AssetKind::Css);
        // A card without js and css gets no block, though its folder has been synced by now.
        if (js.empty() && css.empty()) continue;
        std::string markup;
        base::json::Writer w(markup);
        w.begin_object().key("js");
        write_list(w, js);
        w.key("css");
        write_list(w, css);
        w.end_object();
        escape_script_end(markup);
        blocks += "<script type=\"application/json\" data-dcard=\"" + manifest->name + "\">" + markup + "</script>";
    }
    if (blocks.empty()) return std::nullopt;
    return blocks;
}

}  // namespace vantle_publish_core::dcard

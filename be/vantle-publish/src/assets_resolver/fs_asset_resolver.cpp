/*
 * Answers lookups for inner links, card manifests and static assets through the publishing
 * engine's site settings, card host and extensions. The engine is held weakly and locked at the
 * start of a lookup; once it is gone, link resolution returns an error and the other lookups
 * return nothing. Links go through resolve_inner_link_target, from which resolve_inner_link keeps
 * the URL. With MediaLinks::Publish that path calls back into publish_media, which checks where
 * the file lies before publishing it.
 */
#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"

#include <system_error>

#include "assets_resolver/dcard_yaml.hpp"
#include "base/mime/mime.hpp"
#include "base/text/utf8.hpp"
#include "extend/media.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish::assets_resolver {

namespace fs = std::filesystem;
using vantle_markdown::inner_link::InnerLinkResolveError;
using vantle_publish_core::dcard::DcardManifest;
using vantle_publish_core::engine::PublishEngine;
using vantle_publish_core::engine::StaticAsset;

namespace {

constexpr std::string_view kManifestSuffix = ".dcard.yaml";

// Whether `path` lies inside `root` by its name and, once both exist, with links resolved.
bool stays_inside(const fs::path& path, const fs::path& root) {
    // The check by name comes first and needs no disk access. The second check catches a link
    // inside the root that points out of it. canonical fails for a path that does not exist, so a
    // missing file counts as outside.
    const fs::path lexical_root = paths::normalize_lexically(root);
    if (!paths::starts_with_components(paths::normalize_lexically(path), lexical_root)) return false;
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path real_root = fs::canonical(lexical_root, ec);
    return !ec && paths::starts_with_components(real, real_root);
}

// The published URL of the media file `target` names beside the document in `folder`.
std::optional<std::string> publish_media(const PublishEngine& engine, const fs::path& content_root,
                                         std::string_view target, std::optional<std::string_view> folder) {
    if (!folder) return std::nullopt;
    const fs::path base_folder{std::string(*folder)};
    // An absolute target replaces base_folder in this join, so `/other/a.png` stays as it is and
    // has to pass stays_inside like the rest.
    const fs::path file = base_folder / std::string(target);
    std::error_code ec;
    if (!fs::exists(fs::status(file, ec)) || !stays_inside(file, content_root)) return std::nullopt;
    auto media = extend::media::Media::dist(engine, target, base_folder);
    // The publishing error is dropped, so the caller sees the same empty result as for a missing
    // file.
    if (!media) return std::nullopt;
    return std::move(media->public_url);
}

// Strips the suffix as often as it occurs at the end: `a.dcard.yaml.dcard.yaml` becomes `a`, and a
// name that is just the suffix becomes empty.
std::string card_name(std::string name) {
    while (name.ends_with(kManifestSuffix)) name.resize(name.size() - kManifestSuffix.size());
    return name;
}

}  // namespace

// The engine must not be null here, as its site settings are read at once.
FsAssetResolver::FsAssetResolver(const std::shared_ptr<const Engine>& engine, MediaLinks media)
    : asset_url_prefix_(engine->site()->cdn_prefix), engine_(engine), media_(media) {}

FsAssetResolver::InnerLinkOutcome FsAssetResolver::resolve_inner_link_target(std::string_view origin,
                                                                             std::string_view raw) const {
    auto engine = engine_.lock();
    if (!engine) return std::unexpected(InnerLinkResolveError::unresolved(raw, "publish engine released"));
    const std::string content_root = engine->site()->content_root;
    fs::path origin_file{std::string(origin)};
    // An origin with a leading slash counts from the content root, not from the file system:
    // `//notes/a.md` becomes `notes/a.md` below the root. The slashes must go first, because
    // joining an absolute path would discard the root.
    if (origin.starts_with('/')) {
        std::string_view rest = origin;
        while (rest.starts_with('/')) rest.remove_prefix(1);
        origin_file = fs::path(content_root) / std::string(rest);
    }
    vantle_publish_core::inner_link::InnerLinkResolveContext context{engine, content_root,
                                                                     paths::path_text(origin_file)};
    if (media_ == MediaLinks::Publish) {
        // The callback holds a raw pointer, which stays valid because the locked `engine` lives
        // until this function returns.
        const PublishEngine* media_engine = engine.get();
        context.media = [media_engine, root = fs::path(content_root)](std::string_view target,
                                                                      std::optional<std::string_view> folder) {
            return publish_media(*media_engine, root, target, folder);
        };
    }
    return vantle_publish_core::inner_link::resolve_inner_link(context, raw);
}

std::expected<std::optional<std::string>, InnerLinkResolveError> FsAssetResolver::resolve_inner_link(
    std::string_view origin, std::string_view raw) const {
    auto target = resolve_inner_link_target(origin, raw);
    if (!target) return std::unexpected(std::move(target.error()));
    // No error and no target is a result of its own, so callers have to test both the expected and
    // the optional inside it.
    if (!*target) return std::nullopt;
    return std::move((*target)->url);
}

std::optional<DcardManifest> FsAssetResolver::find_dcard_manifest(std::string_view name) const {
    auto engine = engine_.lock();
    if (!engine) return std::nullopt;
    // The name may come with or without the suffix: `card` and `card.dcard.yaml` ask the host for
    // the same file.
    const std::string file_name =
        name.ends_with(kManifestSuffix) ? std::string(name) : std::string(name) + std::string(kManifestSuffix);
    auto host = engine->dcard_host();
    if (!host) return std::nullopt;
    auto found = (*host)->resolve_dcard_manifest_path(file_name);
    if (!found) return std::nullopt;
    const fs::path path{*found};
    auto text = storage::read_file_bytes(path);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    auto partial = parse_dcard_yaml(*text);
    if (!partial || !path.has_filename()) return std::nullopt;
    DcardManifest manifest;
    // The name is taken from the file the host found, not from the requested name.
    manifest.name = card_name(paths::path_text(path.filename()));
    manifest.js = std::move(partial->js);
    manifest.css = std::move(partial->css);
    if (path.has_parent_path()) manifest.manifest_base_dir = paths::path_text(path.parent_path());
    return manifest;
}

std::optional<StaticAsset> FsAssetResolver::resolve_static_asset(std::string_view request_path) const {
    auto engine = engine_.lock();
    if (!engine) return std::nullopt;
    auto extensions = engine->extensions();
    if (!extensions) return std::nullopt;
    auto file = (*extensions)->static_asset_path(request_path);
    if (!file) return std::nullopt;
    // The file found serves to pick the MIME type, with a generic binary type when none is known;
    // the result carries the request path, not the path on disk.
    const auto mime = base::mime::from_path(fs::path(*file));
    return StaticAsset{std::string(request_path), std::string(mime.value_or("application/octet-stream"))};
}

}  // namespace vantle_publish::assets_resolver

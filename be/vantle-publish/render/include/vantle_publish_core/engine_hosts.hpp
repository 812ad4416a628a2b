#pragma once
// The objects through which the publishing engine reaches files, media and assets. The publish
// runtime implements them on the file system; the engine only stores them and hands them out.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_markdown/inner_link.hpp"
#include "vantle_publish_core/dcard.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/vexa.hpp"

namespace tpls::shared_context {
struct SharedContext;
}
namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::engine {

// A file of the content tree: its bytes and media type.
struct ContentAsset {
    std::string bytes;
    std::string mime_type;
};

// The files of the content tree by logical path: the Markdown text of a note, the bytes of any
// file. Reads block the calling thread.
class ContentReader {
public:
    virtual ~ContentReader() = default;
    virtual base::Result<std::string> read_markdown(std::string_view logical_path) const = 0;
    // Readers of notes alone answer "read asset not supported".
    virtual base::Result<ContentAsset> read_asset(std::string_view logical_path) const {
        (void)logical_path;
        return base::err::fail("read asset not supported");
    }
};

// A static asset found for a request: the request path and the asset's media type.
struct StaticAsset {
    std::string request_path;
    std::string mime_type;
    friend bool operator==(const StaticAsset&, const StaticAsset&) = default;
};

class AssetResolver {
public:
    virtual ~AssetResolver() = default;
    // The URL (with "#fragment" when the target has one) of a wiki-link target seen from the page
    // at `current_page_path` (empty when none); nothing when it names no post.
    virtual std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError>
    resolve_inner_link(std::string_view current_page_path, std::string_view target) const = 0;
    // The content-card manifest a page marker names; nothing when there is none (a resolver that
    // knows no cards).
    virtual std::optional<dcard::DcardManifest> find_dcard_manifest(std::string_view reference) const {
        (void)reference;
        return std::nullopt;
    }
    // A static asset that can be served for the request path: the path (as given) and its media
    // type; nothing when there is none (a resolver without static assets).
    virtual std::optional<StaticAsset> resolve_static_asset(std::string_view request_path) const {
        (void)request_path;
        return std::nullopt;
    }
    // The start of the site's asset URLs; empty for a resolver without a site.
    virtual std::string asset_url_prefix() const { return {}; }
    // The published URL of a media reference; nothing unless a resolver knows one.
    virtual std::optional<std::string> resolve_media_url(std::string_view reference) const {
        (void)reference;
        return std::nullopt;
    }
};

// Where published files go and how their URLs begin.
struct DistPaths {
    std::string content_posts_dir;  // the folder of the site's notes
    std::string dist_dir;           // the site output
    std::string assets_dist_dir;    // the assets folder of the output
    std::string cdn_prefix;         // the start of every published media URL; ends with "/"
};

class RenderExtensions {
public:
    virtual ~RenderExtensions() = default;
    // Hosts without a site output answer with an error.
    virtual base::Result<DistPaths> dist_paths() const { return base::err::fail("dist paths not available"); }
    // The folder that keeps copies of remote media.
    virtual base::Result<std::string> assets_external_dir() const {
        return base::err::fail("external assets dir not available");
    }
    // The post's template JSON: with `full_content` the post view with its rendered
    // "content_html", else the post view alone.
    virtual vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<render::RenderSite>& engine, const domain::SharedPost& post, bool full_content,
        const vexa::Args& args) const = 0;
    // The text of the extend page named by the request path, when there is one.
    virtual std::optional<std::string> read_extend_page(std::string_view request_path) const = 0;
    virtual bool env_is_preview() const = 0;
    // A template asset's path below the theme's templates folder; nothing without one.
    virtual std::optional<std::string> resolve_tpl_asset_path(std::string_view path) const {
        (void)path;
        return std::nullopt;
    }
    // The existing file of the output's assets folder that an asset request names; nothing when
    // there is none.
    virtual std::optional<std::string> static_asset_path(std::string_view request_path) const {
        (void)request_path;
        return std::nullopt;
    }
    // Copies the files of `source` that are missing or changed in `target`.
    virtual base::Result<void> sync_assets_tree(std::string_view source, std::string_view target) const {
        (void)source;
        (void)target;
        return base::err::fail("sync assets tree not available");
    }
    // The folder the theme's assets are taken from; nothing without one.
    virtual std::optional<std::string> theme_assets_dir() const { return std::nullopt; }
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The thumbnail's side over the source's; present for thumbnails only.
    std::optional<float> scale{};
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

struct DistMedia {
    std::string public_url;
    std::string dist_file;
};

// A remote file kept in the output: its URL there and the size when the file is an image.
struct RemoteMediaInfo {
    std::string url;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// The file work of media publishing. Calls block the calling thread.
class MediaBackend {
public:
    virtual ~MediaBackend() = default;
    virtual bool file_exists(std::string_view path) const = 0;
    // Publishes `source` below `assets_dist_dir`: its public URL (starting with `cdn_prefix`)
    // and the published copy's path.
    virtual base::Result<DistMedia> copy_to_dist_media(std::string_view source, std::string_view assets_dist_dir,
                                                       std::string_view cdn_prefix) const = 0;
    virtual bool is_image(std::string_view path) const = 0;
    virtual base::Result<ImageSize> image_dimensions(std::string_view path) const = 0;
    // Writes `source` scaled to fit the given sides at `target`; the thumbnail's size.
    virtual base::Result<ImageSize> write_thumbnail(std::string_view source, std::string_view target,
                                                    std::optional<std::uint32_t> width,
                                                    std::optional<std::uint32_t> height) const = 0;
    // Keeps a copy of the remote file at `url` below `external_dir`.
    virtual base::Result<RemoteMediaInfo> cache_remote_url(std::string_view url, std::string_view external_dir,
                                                           std::string_view cdn_prefix) const = 0;
};

// The site output's content-card folders.
class DcardHost {
public:
    virtual ~DcardHost() = default;
    // Manifest references whose assets this run has copied; none before the first.
    virtual std::shared_ptr<const std::set<std::string>> disted_dcard_manifests() const = 0;
    virtual void update_disted_dcard_manifests(std::shared_ptr<const std::set<std::string>> disted) = 0;
    // Where the card manifest file `file_name` lies; nothing when no such manifest exists.
    virtual std::optional<std::string> resolve_dcard_manifest_path(std::string_view file_name) const {
        (void)file_name;
        return std::nullopt;
    }
    // Mirrors `source_dir` into the output's assets folder under `target_name`; a missing source
    // counts as done.
    virtual base::Result<void> sync_dcard_assets(std::string_view source_dir, std::string_view target_name) = 0;
};

// The media template functions as render scripts call them, with the script's argument map;
// an error's message reaches the script unchanged.
class JsMediaHost {
public:
    virtual ~JsMediaHost() = default;
    virtual base::Result<base::json::Value> js_media_remote(const std::shared_ptr<render::RenderSite>& engine,
                                                            const vexa::Args& args) const = 0;
    virtual base::Result<base::json::Value> js_media(const std::shared_ptr<render::RenderSite>& engine,
                                                     const vexa::Args& args) const = 0;
    virtual base::Result<base::json::Value> js_media_dimension(const vexa::Args& args) const = 0;
};

// The holder of the live template engine: the current merged engine, or its own error while
// none is installed, and the shared template context of its base set, if it has one.
class TemplateHolder {
public:
    virtual ~TemplateHolder() = default;
    virtual base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const = 0;
    virtual std::shared_ptr<const tpls::shared_context::SharedContext> shared_context() const { return nullptr; }
};

}  // namespace vantle_publish_core::engine

#pragma once
// The file work of a site's media publishing: existence and image tests, image sizes from
// headers, thumbnails, content-addressed copies into the output and a cache of remote media
// named after their URL. Calls block the calling thread (run them on the blocking pool from
// async code) and may come from any thread.
//
// Nothing is ever found half written: copies, thumbnails and downloads are written under a
// temporary name and moved into place without replacing what another writer put there first.
// Remote media come only from http and https addresses that the outside-fetch rule allows, only
// from answers of status 2xx and of at most 64 MiB (by default), one download per URL at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantle_publish_core/engine_hosts.hpp"

namespace vantle_publish::fs_media_backend {

class KeyedLocks;

struct RemoteFetchSettings {
    // Hosts allowed although they are not public, as `base::http::public_addresses_only` reads
    // them ("host", "host:port").
    std::vector<std::string> allowed_hosts{};
    // Listening addresses of this service, never fetched from.
    std::vector<std::string> refused_addresses{};
    // The bytes a remote medium may have.
    std::uint64_t max_bytes = 64ull << 20;
};

class FsMediaBackend final : public vantle_publish_core::engine::MediaBackend {
public:
    explicit FsMediaBackend(RemoteFetchSettings remote = {});
    ~FsMediaBackend() override;

    // Whether anything (a folder too) is at the path, links followed.
    bool file_exists(std::string_view path) const override;
    // `source` copied to "{dir}/media/{d1}/{d2}/{d16}.{ext}" by the SHA-256 of its bytes (kept
    // when a copy is there already), its URL "{prefix}assets/media/{d1}/{d2}/{d16}.{ext}". Errors:
    // the digest's, "prepare copy file failed", "copy media file failed" over one naming both paths.
    base::Result<vantle_publish_core::engine::DistMedia> copy_to_dist_media(std::string_view source,
                                                                           std::string_view assets_dist_dir,
                                                                           std::string_view cdn_prefix) const override;
    // Whether the extension's media type is an image type.
    bool is_image(std::string_view path) const override;
    // From the header, through the process-wide size cache; its error unchanged.
    base::Result<vantle_publish_core::engine::ImageSize> image_dimensions(std::string_view path) const override;
    // The source scaled into the box the limits give (never enlarged) and written as the
    // output's extension names it (JPEG at quality 75, PNG); the box and its scale. Errors:
    // "open file for thumbnail failed: {input}", "write thumbnail failed: {output}".
    base::Result<vantle_publish_core::engine::ImageSize> write_thumbnail(
        std::string_view input, std::string_view output, std::optional<std::uint32_t> width,
        std::optional<std::uint32_t> height) const override;
    // The copy "{dir}/{d1}/{d2}/{d16}.{ext}" of `url` (digest of the URL text, extension of the
    // type its bytes show, none for an unknown type), fetched when no such copy exists; its URL
    // "{prefix}assets/external/{d1}/{d2}/{d16}{.ext}" and, for images, the size. Errors: "detect
    // file mime failed", "detect image size failed", "get external dir failed", "download external
    // resource failed" (refused address or scheme, transport, a status other than 2xx, a body
    // beyond the limit), "save external resource failed", "write external resource failed",
    // "rename file failed".
    base::Result<vantle_publish_core::engine::RemoteMediaInfo> cache_remote_url(
        std::string_view url, std::string_view external_dir, std::string_view cdn_prefix) const override;

private:
    const RemoteFetchSettings remote_;
    // One download per URL at a time.
    const std::unique_ptr<KeyedLocks> downloads_;
};

}  // namespace vantle_publish::fs_media_backend

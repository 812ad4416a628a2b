/*
 * Answers basic questions about media files on disk: whether a path exists, whether its type is an
 * image and how large the picture is. Dimensions are read through the core's media file cache. The
 * constructor also takes the remote fetch settings and creates the keyed locks, which the backend
 * owns.
 */
#include "fs_media_backend/fs_media_backend.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/log/log.hpp"
#include "base/mime/mime.hpp"
#include "fs_media_backend/keyed_locks.hpp"
#include "fs_media_backend/log_target.hpp"
#include "vantle_publish_core/media_file_cache.hpp"

namespace vantle_publish::fs_media_backend {

namespace fs = std::filesystem;
using vantle_publish_core::engine::ImageSize;

FsMediaBackend::FsMediaBackend(RemoteFetchSettings remote)
    : remote_(std::move(remote)), downloads_(std::make_unique<KeyedLocks>()) {}

// Defined here, where KeyedLocks is a complete type, as the unique_ptr needs to delete it.
FsMediaBackend::~FsMediaBackend() = default;

bool FsMediaBackend::file_exists(std::string_view path) const {
    std::error_code ec;
    // status follows links, so a link to a missing file counts as missing; errors go to `ec`
    // instead of being thrown.
    return fs::exists(fs::status(fs::path(std::string(path)), ec));
}

bool FsMediaBackend::is_image(std::string_view path) const {
    const auto mime = base::mime::from_path(fs::path(std::string(path)));
    // A path without a known type is no image.
    return mime && mime->starts_with("image/");
}

base::Result<ImageSize> FsMediaBackend::image_dimensions(std::string_view path) const {
    const auto started = std::chrono::steady_clock::now();
    auto size = vantle_publish_core::media_file_cache::read_image_dimensions_fast(fs::path(std::string(path)));
    // A failed read returns before the event, so the log shows successful reads alone.
    if (!size) return std::unexpected(std::move(size.error()));
    base::log::event(base::log::Level::Debug, kLogTarget, "media.read_dimensions",
                     {{"file", path},
                      {"width", size->width},
                      {"height", size->height},
                      {"cache_hit", size->cache_hit},
                      {"elapsed_ms", elapsed_ms(started)}});
    return ImageSize{size->width, size->height};
}

}  // namespace vantle_publish::fs_media_backend

/*
 * Places a media file in the output folder under a name made from its content hash, and returns
 * its public URL with the path of the copy. Since the name follows from the content, sources with
 * equal bytes and extension share one copy, and a target that already exists is not written again.
 * Hashing comes first because the target's name depends on it; the timings of the steps go into
 * one debug event at the end.
 */
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "base/os/unique_fd.hpp"
#include "base/utils/utils.hpp"
#include "fs_media_backend/fs_media_backend.hpp"
#include "fs_media_backend/log_target.hpp"
#include "fs_media_backend/sharded_stem.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/file_copy.hpp"
#include "vantle_publish_core/media_file_cache.hpp"

namespace vantle_publish::fs_media_backend {

namespace fs = std::filesystem;
using vantle_publish_core::engine::DistMedia;

namespace {

// The copy through a temporary name; a copy that another writer finished first is kept.
base::Result<void> copy_into_place(const fs::path& source, const fs::path& target) {
    // `in` owns the descriptor and closes it on return; copy_open_file just borrows it.
    const base::os::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(base::err::os_error(errno).context("open source"));
    // Another writer may create the target after the caller's check. Keeping its file is right,
    // because an equal name means equal content.
    return serve::file_copy::copy_open_file(in.get(), target, {.keep_existing = true});
}

}  // namespace

base::Result<DistMedia> FsMediaBackend::copy_to_dist_media(std::string_view source, std::string_view assets_dist_dir,
                                                           std::string_view cdn_prefix) const {
    const auto started = std::chrono::steady_clock::now();
    const fs::path source_path{std::string(source)};
    const fs::path media_dir = fs::path(std::string(assets_dist_dir)) / "media";
    auto digest = vantle_publish_core::media_file_cache::sha256_file_cached(source, source_path);
    if (!digest) return std::unexpected(std::move(digest.error()));
    const std::uint64_t sha256_ms = elapsed_ms(started);
    std::string extension = paths::path_text(source_path.extension());
    // extension() returns `.png` with its dot, which is taken off here and put back when the name
    // is built. Letter case is kept, so the same bytes as `a.PNG` and `a.png` get two targets.
    if (extension.starts_with('.')) extension.erase(0, 1);
    const std::string relative = sharded_stem(digest->sha256) + "." + extension;
    const fs::path target = media_dir / relative;
    std::error_code ec;
    // symlink_status does not follow links, so a link at the target counts as present even if what
    // it points to is gone.
    const bool cache_hit = fs::exists(fs::symlink_status(target, ec));
    std::uint64_t copy_ms = 0;
    if (!cache_hit) {
        const auto copy_started = std::chrono::steady_clock::now();
        if (auto ready = base::utils::ensure_file_path_ready(target); !ready)
            return std::unexpected(std::move(ready.error()).context("prepare copy file failed"));
        if (auto copied = copy_into_place(source_path, target); !copied) {
            return std::unexpected(std::move(copied.error())
                                       .context("copy " + std::string(source) + " to " + paths::path_text(target))
                                       .context("copy media file failed"));
        }
        copy_ms = elapsed_ms(copy_started);
    }
    // Nothing is put between prefix and path, so the prefix has to end in its own slash: `/p/`
    // gives `/p/assets/media/` and then the relative name. The URL matches the file when
    // assets_dist_dir is served as `assets/`.
    DistMedia media{std::string(cdn_prefix) + "assets/media/" + relative, paths::path_text(target)};
    // cache_hit means that the target was already there, and copy_ms is then 0; sha256_cache_hit
    // concerns the hash alone, so the two can differ.
    base::log::event(base::log::Level::Debug, kLogTarget, "media.copy_to_dist",
                     {{"source", source},
                      {"dist", media.dist_file},
                      {"cache_hit", cache_hit},
                      {"sha256_cache_hit", digest->cache_hit},
                      {"sha256_ms", sha256_ms},
                      {"copy_ms", copy_ms},
                      {"total_ms", elapsed_ms(started)}});
    return media;
}

}  // namespace vantle_publish::fs_media_backend

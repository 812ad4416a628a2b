#pragma once
// Content digests and image sizes of media files, cached while a file's modification second and
// length stay the same.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::media_file_cache {

// Whole seconds since the epoch of the last modification (0 before the epoch) and the length in bytes.
struct FileCacheKey {
    std::uint64_t mtime = 0;
    std::uint64_t size = 0;
    bool operator==(const FileCacheKey&) const = default;
};

// One `stat`; fails with "read file metadata failed: {path}" over the system error.
base::Result<FileCacheKey> file_cache_key(const std::filesystem::path& path);

struct Sha256Cached {
    std::uint64_t elapsed_ms = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    bool cache_hit = false;
};

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool cache_hit = false;
};

// Entries a cache keeps; beyond them the least recently used goes.
inline constexpr std::size_t kMaxCacheEntries = 100'000;

// Digests by key text. Locks are held for a look-up or an insert, never while a file is read.
class SourceShaCache {
public:
    explicit SourceShaCache(std::size_t max_entries = kMaxCacheEntries);
    ~SourceShaCache();
    SourceShaCache(const SourceShaCache&) = delete;
    SourceShaCache& operator=(const SourceShaCache&) = delete;

    // The SHA-256 of the file at `path`, remembered under `key`.
    base::Result<Sha256Cached> sha256_file(std::string_view key, const std::filesystem::path& path);
    std::size_t size() const;

private:
    struct Map;
    std::unique_ptr<Map> map_;
};

// Image sizes by path text, locked like `SourceShaCache`.
class ImageDimCache {
public:
    explicit ImageDimCache(std::size_t max_entries = kMaxCacheEntries);
    ~ImageDimCache();
    ImageDimCache(const ImageDimCache&) = delete;
    ImageDimCache& operator=(const ImageDimCache&) = delete;

    // Width and height from the file's header, the format chosen by the extension in any letter
    // case; fails with "read image dimensions failed: {path}" over the reader's reason.
    base::Result<ImageDimensions> read_image_dimensions(const std::filesystem::path& path);
    std::size_t size() const;

private:
    struct Map;
    std::unique_ptr<Map> map_;
};

// The process-wide caches, made on first use.
SourceShaCache& source_sha_cache();
ImageDimCache& image_dim_cache();

// The same operations on the process-wide caches.
base::Result<Sha256Cached> sha256_file_cached(std::string_view key, const std::filesystem::path& path);
base::Result<ImageDimensions> read_image_dimensions_fast(const std::filesystem::path& path);

}  // namespace vantle_publish_core::media_file_cache

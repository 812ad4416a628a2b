/*
 * Gives the SHA-256 and the pixel size of files on disk and remembers both in caches bounded by
 * their number of entries. Every lookup first takes the file's modification time and length, and a
 * stored result is used only if both still agree; otherwise the file is read again and the result
 * stored. Failures are not stored, so the next call tries again. The free functions at the end
 * work on one process-wide cache of each kind.
 */
#include "vantle_publish_core/media_file_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "base/cache/cache.hpp"
#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"
#include "base/os/unique_fd.hpp"
#include "image_header/readers.hpp"

namespace vantle_publish_core::media_file_cache {
namespace {

constexpr std::size_t kHashRead = 2 * 1024 * 1024;

struct ShaEntry {
    std::string sha256;
    // Time and length as they were before the file was read, to be compared with the current ones
    // on a later lookup.
    FileCacheKey key;
};

struct DimEntry {
    FileCacheKey key;
    std::uint32_t width;
    std::uint32_t height;
};

// The steady clock never runs backwards, so the difference is not negative and the cast keeps its
// value.
std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

base::Result<base::os::UniqueFd> open_for_reading(const std::filesystem::path& path) {
    // With O_CLOEXEC the descriptor does not leak into programs started while it is open.
    base::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(base::err::os_error(errno));
    return fd;
}

// Streams the whole file through SHA-256; the buffer is sized by the length the caller saw,
// never above one 2 MiB read.
base::Result<std::string> hash_file(int fd, std::uint64_t size_hint) {
    // The extra byte lets a file of the expected length fit with room to spare: 10000 bytes get a
    // buffer of 10001, an empty file gets 4096. The length is only a hint; the loop reads until
    // the end of the file.
    const std::size_t buffer_size = static_cast<std::size_t>(std::clamp<std::uint64_t>(size_hint + 1, 4096, kHashRead));
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    base::hash::Digest digest(base::hash::Algorithm::Sha256);
    while (true) {
        const ssize_t n = ::read(fd, buffer.get(), buffer_size);
        if (n < 0) {
            // A signal arrived before any data was read, so the same read is simply repeated.
            if (errno == EINTR) continue;
            return std::unexpected(base::err::os_error(errno));
        }
        if (n == 0) break;
        digest.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
    return digest.finish_hex();
}

base::Result<image_header::Size> read_header_size(const std::filesystem::path& path, std::uint64_t size) {
    std::string extension = path.extension().string();
    // The path gives the extension with its dot, so ".png" becomes "png". The format is settled
    // from it before the file is opened.
    if (!extension.empty()) extension.erase(0, 1);
    const auto format = image_header::format_for_extension(extension);
    if (!format) return base::err::fail(fmt::format("unsupported image format `{}`", extension));
    auto fd = open_for_reading(path);
    if (!fd) return std::unexpected(std::move(fd.error()));
    // The source gets the bare descriptor, so fd has to stay alive until the size is read.
    image_header::HeaderSource source(fd->get(), size);
    return image_header::read_size(*format, source);
}

}  // namespace

base::Result<FileCacheKey> file_cache_key(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(
            base::err::os_error(errno).context(fmt::format("read file metadata failed: {}", path.string())));
    // Times before 1970 become 0, as a negative number would turn into a huge one in the cast.
    // stat follows symbolic links, so both values are those of the target.
    return FileCacheKey{st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0,
                        static_cast<std::uint64_t>(st.st_size)};
}

struct SourceShaCache::Map : base::cache::Cache<std::string, ShaEntry> {
    explicit Map(std::size_t max_entries) : Cache(base::cache::Limits(max_entries)) {}
};

SourceShaCache::SourceShaCache(std::size_t max_entries) : map_(std::make_unique<Map>(max_entries)) {}
// Defined after Map, because unique_ptr can delete only a complete type.
SourceShaCache::~SourceShaCache() = default;
std::size_t SourceShaCache::size() const { return map_->size(); }

// The entry is found by the caller's key, while time and length come from the path, so a key
// should stand for one file.
base::Result<Sha256Cached> SourceShaCache::sha256_file(std::string_view key, const std::filesystem::path& path) {
    const auto start = std::chrono::steady_clock::now();
    auto file_key = file_cache_key(path);
    if (!file_key) return std::unexpected(std::move(file_key.error()));
    const std::string key_text(key);
    if (auto hit = map_->get(key_text); hit && hit->key == *file_key)
        return Sha256Cached{ms_since(start), std::move(hit->sha256), true};

    auto fd = open_for_reading(path);
    if (!fd)
        return std::unexpected(
            std::move(fd.error()).context(fmt::format("open file for sha256 failed: {}", path.string())));
    auto digest = hash_file(fd->get(), file_key->size);
    if (!digest) return std::unexpected(std::move(digest.error()));
    const std::uint64_t elapsed = ms_since(start);
    // The digest is copied into the cache first and moved into the result after; the other order
    // would store an emptied string.
    map_->insert(key_text, ShaEntry{*digest, *file_key});
    return Sha256Cached{elapsed, std::move(*digest), false};
}

struct ImageDimCache::Map : base::cache::Cache<std::string, DimEntry> {
    explicit Map(std::size_t max_entries) : Cache(base::cache::Limits(max_entries)) {}
};

ImageDimCache::ImageDimCache(std::size_t max_entries) : map_(std::make_unique<Map>(max_entries)) {}
ImageDimCache::~ImageDimCache() = default;
std::size_t ImageDimCache::size() const { return map_->size(); }

base::Result<ImageDimensions> ImageDimCache::read_image_dimensions(const std::filesystem::path& path) {
    auto file_key = file_cache_key(path);
    if (!file_key) return std::unexpected(std::move(file_key.error()));
    // The path is used as written, so two spellings of one file have separate entries.
    const std::string key = path.string();
    if (const auto hit = map_->get(key); hit && hit->key == *file_key)
        return ImageDimensions{hit->width, hit->height, true};

    auto size = read_header_size(path, file_key->size);
    if (!size)
        return std::unexpected(std::move(size.error()).context(fmt::format("read image dimensions failed: {}", key)));
    map_->insert(key, DimEntry{*file_key, size->width, size->height});
    return ImageDimensions{size->width, size->height, false};
}

SourceShaCache& source_sha_cache() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race for it.
    static SourceShaCache cache;
    return cache;
}

ImageDimCache& image_dim_cache() {
    static ImageDimCache cache;
    return cache;
}

base::Result<Sha256Cached> sha256_file_cached(std::string_view key, const std::filesystem::path& path) {
    return source_sha_cache().sha256_file(key, path);
}

base::Result<ImageDimensions> read_image_dimensions_fast(const std::filesystem::path& path) {
    return image_dim_cache().read_image_dimensions(path);
}

}  // namespace vantle_publish_core::media_file_cache

/*
 * Unpacks a gzipped tar archive held in memory into the folder `top` under the cache folder.
 * Entries are streamed one by one into a staging folder with a random name, while the entry count
 * and the byte total are held against the limits. Only when the archive has been read to its end
 * is the staged folder renamed into place, so a failure midway leaves the previous package as it
 * was. Early returns need no cleanup of their own: the destructors free the reader and remove the
 * staging folder.
 */
#include "render/code_highlight/packages/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <random>

namespace vantle_publish_core::render::code_highlight::packages {

namespace {

namespace fs = std::filesystem;

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The entry path below the top folder ("" for the top folder itself), or none when the entry
// lies elsewhere.
std::optional<std::string> inside_top(std::string_view path, std::string_view top) {
    // Leading slashes are dropped, so "/pkg/a.js" is treated like "pkg/a.js".
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    while (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        // A ".." refuses the whole path instead of being resolved: even "pkg/a/../b" is left out,
        // though it would stay inside.
        if (segment == ".." ) {
            return std::nullopt;
        }
        // Empty and "." segments vanish: "./pkg//lib/x.js" with top "pkg" gives "lib/x.js".
        if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    // The first segment is compared whole, so "pkg2/x.js" does not count as lying in "pkg".
    if (segments.empty() || segments[0] != top) {
        return std::nullopt;
    }
    std::string rest;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        rest += (rest.empty() ? "" : "/") + std::string(segments[i]);
    }
    return rest;
}

// Removes the staging folder unless it was renamed into place.
struct Staging {
    fs::path path;
    ~Staging() {
        std::error_code ec;
        // An empty path disarms the guard. Errors go to `ec` and are dropped, since a destructor
        // must not throw.
        if (!path.empty()) {
            fs::remove_all(path, ec);
        }
    }
};

}  // namespace

base::Result<void> unpack_package(std::string_view bytes, const fs::path& cache_dir, std::string_view top,
                            const UnpackLimits& limits) {
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // libarchive reads straight from `bytes` without a copy, so the view must stay valid until the
    // last entry is read.
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return base::err::fail(std::string("open archive: ") + archive_error_string(reader.get()));
    }
    std::random_device random;
    // The random suffix keeps two unpackings of the same package apart. The guard exists before
    // the folder does, so a half-made path is removed too.
    Staging staging{cache_dir / (".staging-" + std::string(top) + "-" + std::to_string(random()))};
    std::error_code ec;
    fs::create_directories(staging.path / top, ec);
    if (ec) {
        return base::err::fail("create staging folder: " + ec.message());
    }
    std::uint64_t written = 0;
    std::size_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) {
            break;
        }
        // After ARCHIVE_WARN the entry is still usable, so only worse results end the unpacking.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            return base::err::fail(std::string("read archive: ") + archive_error_string(reader.get()));
        }
        // Counted before any filtering, so skipped entries use up the limit too.
        if (++entries > limits.max_entries) {
            return base::err::fail("archive holds more than " + std::to_string(limits.max_entries) + " entries");
        }
        const char* name = archive_entry_pathname(entry);
        auto rest = name ? inside_top(name, top) : std::nullopt;
        const auto type = archive_entry_filetype(entry);
        // Symbolic links and devices are skipped along with foreign paths, so the staged tree
        // holds just files and folders.
        if (!rest || (type != AE_IFREG && type != AE_IFDIR)) {
            continue;
        }
        const fs::path target = rest->empty() ? staging.path / top : staging.path / top / *rest;
        if (type == AE_IFDIR) {
            fs::create_directories(target, ec);
            if (ec) {
                return base::err::fail("create " + target.string() + ": " + ec.message());
            }
            continue;
        }
        // A regular file named like the top folder would have to be written over the staging
        // folder itself.
        if (rest->empty()) {
            continue;
        }
        // An archive may list a file before its folder, or never list the folder.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            return base::err::fail("create " + target.parent_path().string() + ": " + ec.message());
        }
        // A path that occurs twice ends with the later contents; the bytes of both count towards
        // the limit.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) {
            return base::err::fail("write " + target.string());
        }
        char buffer[16384];
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (n < 0) {
                return base::err::fail(std::string("read archive: ") + archive_error_string(reader.get()));
            }
            if (n == 0) {
                break;
            }
            written += static_cast<std::uint64_t>(n);
            // The total spans all files and counts the data really unpacked, not the sizes given
            // in headers. It is tested before the block is written, so nothing beyond the limit
            // goes to the stream.
            if (written > limits.max_unpacked_bytes) {
                return base::err::fail("archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes) +
                                       " bytes");
            }
            out.write(buffer, n);
        }
        // The writes above are not checked one by one; a failed one leaves the stream in error and
        // shows up here.
        if (!out.flush()) {
            return base::err::fail("write " + target.string());
        }
    }
    const fs::path final_path = cache_dir / top;
    if (fs::exists(final_path, ec)) {
        // A folder cannot be renamed over one that has contents, so the old package first moves to
        // a name of its own.
        const fs::path old = cache_dir / (".old-" + std::string(top) + "-" + std::to_string(random()));
        fs::rename(final_path, old, ec);
        if (ec) {
            return base::err::fail("move old package folder aside: " + ec.message());
        }
        // From here the old package is deleted on return, unless the path is cleared.
        Staging old_folder{old};
        fs::rename(staging.path / top, final_path, ec);
        if (ec) {
            fs::rename(old, final_path, ec);
            // Keeps the guard from deleting the old package, which is still needed when the new
            // one could not be moved in.
            old_folder.path.clear();
            return base::err::fail("move package folder into place: " + ec.message());
        }
        return {};
    }
    fs::rename(staging.path / top, final_path, ec);
    if (ec) {
        return base::err::fail("move package folder into place: " + ec.message());
    }
    return {};
}

}  // namespace vantle_publish_core::render::code_highlight::packages

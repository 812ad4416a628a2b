/*
 * Unpacks a tar.gz held in memory, entry by entry, with libarchive. Each entry passes the count
 * limit, the name check and the type check before anything is created for it, and file data is
 * written block by block under a shared byte limit. The first failure ends the run and leaves what
 * was already written, so the caller has to discard the folder.
 */
#include "unpack.hpp"

#include "base/os/unique_fd.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace vantle_typst::packages::detail {

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The entry's name as a relative path of plain parts, or none when it is not one.
std::optional<std::filesystem::path> safe_name(std::string_view name) {
    while (name.substr(0, 2) == "./") name.remove_prefix(2);
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // The trimming above lets "./a/b/" through as a/b, but an absolute name is refused, not made
    // relative.
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::filesystem::path out;
    std::size_t start = 0;
    // Each part between slashes is checked by itself, so "a//b" fails on its empty middle part and
    // "a/../b" on its second.
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        out /= std::string(part);
        start = end + 1;
    }
    return out;
}

}  // namespace

base::Result<void> unpack_tar_gz(std::string_view bytes, const std::filesystem::path& into, UnpackLimits limits) {
    // The reader is freed on every return. It reads straight from bytes, which must stay valid
    // until then.
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return base::err::fail(archive_error_string(reader.get()) ? archive_error_string(reader.get())
                                                                  : "not an archive");
    std::size_t entries = 0;
    std::uint64_t written = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning still leaves a usable header, so only worse results end the run.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return base::err::fail(archive_error_string(reader.get()) ? archive_error_string(reader.get())
                                                                      : "bad archive");
        // Folders count as well as files, so an archive of nothing but empty folders is also
        // bounded.
        if (++entries > limits.max_entries)
            return base::err::fail("more than " + std::to_string(limits.max_entries) + " entries");
        const char* raw_name = archive_entry_pathname(entry);
        // An entry without a name becomes the empty string, which safe_name refuses.
        const std::string name = raw_name ? raw_name : "";
        const auto rel = safe_name(name);
        if (!rel) return base::err::fail("unsafe entry name: " + name);
        const mode_t type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so the link fields are tested as well
        // as the type.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
            return base::err::fail("entry is neither a file nor a folder: " + name);
        const std::filesystem::path target = into / *rel;
        std::error_code ec;
        if (type == AE_IFDIR) {
            std::filesystem::create_directories(target, ec);
            if (ec) return base::err::fail("create " + target.string() + ": " + ec.message());
            continue;
        }
        // An archive may hold a file without a preceding entry for its folder.
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return base::err::fail("create " + target.parent_path().string() + ": " + ec.message());
        // O_EXCL makes a second entry of the same name an error instead of an overwrite.
        // Permissions stored in the archive are not applied.
        base::os::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) return base::err::fail("create " + target.string() + ": " + std::strerror(errno));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d != ARCHIVE_OK)
                return base::err::fail(archive_error_string(reader.get()) ? archive_error_string(reader.get())
                                                                          : "bad data");
            // The sum runs over all files and is checked before the block is written, so the limit
            // is not passed even briefly.
            written += size;
            // A sparse file can be long with little data, so its reach is limited too: with a
            // limit of 100, a block of 10 bytes at offset 95 ends at 105 and is refused though
            // only 10 bytes were counted.
            if (written > limits.max_bytes || static_cast<std::uint64_t>(offset) + size > limits.max_bytes)
                return base::err::fail("more than " + std::to_string(limits.max_bytes) + " bytes unpacked");
            // Writing at the block's own offset keeps the gaps of a sparse file. A short write
            // counts as a failure.
            if (::pwrite(fd.get(), block, size, offset) != static_cast<ssize_t>(size))
                return base::err::fail("write " + target.string() + ": " + std::strerror(errno));
        }
        // Some file systems report a failed write only on close, so its result is checked as well.
        if (const int e = fd.close_checked())
            return base::err::fail("write " + target.string() + ": " + std::strerror(e));
    }
    return {};
}

}  // namespace vantle_typst::packages::detail

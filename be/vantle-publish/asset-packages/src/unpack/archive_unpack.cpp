/*
 * Unpacks an archive through libarchive in one forward pass. The two open functions build an Impl
 * holding the libarchive handle and the package size; unpack then takes each entry through path
 * cleaning, the type check, the caller's placement and the byte cap before it writes anything for
 * it. The handle's position is shared state that only moves forward, so a Reader serves one unpack
 * call. A failure stops at once and leaves the files already written in the folder.
 */
#include "vantle_publish_core/unpack/archive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "base/os/unique_fd.hpp"

namespace vantle_publish_core::unpack {

namespace fs = std::filesystem;

struct Reader::Impl {
    ::archive* handle = nullptr;
    base::os::UniqueFd fd;
    std::uint64_t package_bytes = 0;
    // This body runs before the members are destroyed, so the descriptor is still open while
    // libarchive lets go of the handle. Freeing the handle does not close it; UniqueFd does.
    ~Impl() {
        if (handle) archive_read_free(handle);
    }
};

namespace {

std::string archive_error(::archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

::archive* new_reader(Format format) {
    ::archive* a = archive_read_new();
    // Only the asked format is registered, so other content is an error instead of being detected.
    // The seekable ZIP reader needs input it can seek in, and Tar has no gzip filter, so a
    // compressed TAR must be opened as TarGz.
    if (!a) return nullptr;
    switch (format) {
        case Format::Zip: archive_read_support_format_zip_seekable(a); break;
        case Format::TarGz:
            archive_read_support_filter_gzip(a);
            archive_read_support_format_tar(a);
            break;
        case Format::Tar: archive_read_support_format_tar(a); break;
    }
    return a;
}

base::Error staged(std::string message, OpenStage stage) { return base::Error(std::move(message)).with_record(stage); }

// The entry path as "/"-joined segments, or why it is unsafe.
struct EntryPath {
    std::string path;  // empty: the archive's top itself
    const char* unsafe = nullptr;
};

// Cleans by segments: "a/./b//c/" becomes "a/b/c". Any ".." is unsafe, even in "a/../b", which
// would stay inside. With strip_leading_slash, "//a" becomes "a"; "/" or "./" gives an empty path.
EntryPath entry_path(std::string_view raw, bool strip_leading_slash) {
    if (raw.starts_with('/')) {
        if (!strip_leading_slash) return {{}, "archive entry path is absolute: "};
        while (raw.starts_with('/')) raw.remove_prefix(1);
    }
    std::string path;
    while (!raw.empty()) {
        const std::size_t slash = raw.find('/');
        const std::string_view segment = raw.substr(0, slash);
        if (segment == "..") return {{}, "archive entry path leaves the archive: "};
        if (!segment.empty() && segment != ".") {
            if (!path.empty()) path += '/';
            path += segment;
        }
        if (slash == std::string_view::npos) break;
        raw.remove_prefix(slash + 1);
    }
    return {std::move(path), nullptr};
}

// The hard link test comes first because such an entry may report the type of a regular file.
const char* unsafe_type(archive_entry* entry) {
    if (archive_entry_hardlink(entry)) return "archive entry is a link: ";
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR: return nullptr;
        case AE_IFLNK: return "archive entry is a link: ";
        default: return "archive entry is not a file or folder: ";
    }
}

std::string os_error(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// The bytes a package may unpack to: the absolute cap, or its ratio to the package's size when
// that is lower; and the failure past it.
struct UnpackCap {
    std::uint64_t bytes;
    std::string failure;
};

UnpackCap unpack_cap(const UnpackLimits& limits, std::uint64_t package_bytes) {
    // The division tests for overflow before multiplying; an overflowing product, like a max_ratio
    // of 0, leaves only the absolute cap. With a ratio of 200, a 1,000-byte package may unpack to
    // 200,000 bytes if the absolute cap is higher.
    const std::uint64_t by_ratio =
        limits.max_ratio == 0 || package_bytes > std::numeric_limits<std::uint64_t>::max() / limits.max_ratio
            ? std::numeric_limits<std::uint64_t>::max()
            : package_bytes * limits.max_ratio;
    if (by_ratio >= limits.max_unpacked_bytes)
        return {limits.max_unpacked_bytes,
                "archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes) + " bytes"};
    return {by_ratio, "archive unpacks to more than " + std::to_string(by_ratio) + " bytes, " +
                          std::to_string(limits.max_ratio) + " times its " + std::to_string(package_bytes) + " bytes"};
}

}  // namespace

// The move operations and the destructor are defined here because the header only declares Impl,
// and unique_ptr needs the full type to delete it. A moved-from Reader holds no Impl, so unpack
// must not be called on it.
Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

base::Result<Reader> Reader::open_file(const fs::path& path, Format format) {
    auto impl = std::make_unique<Impl>();
    impl->fd = base::os::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!impl->fd) return std::unexpected(staged(std::strerror(errno), OpenStage::File));
    struct stat st{};
    if (::fstat(impl->fd.get(), &st) != 0) return std::unexpected(staged(std::strerror(errno), OpenStage::File));
    // Taken from the open descriptor, not the path, so the size belongs to the very file being
    // read; it is the base of the ratio cap.
    impl->package_bytes = static_cast<std::uint64_t>(st.st_size);
    impl->handle = new_reader(format);
    if (!impl->handle) return std::unexpected(staged("cannot make an archive reader", OpenStage::Archive));
    if (archive_read_open_fd(impl->handle, impl->fd.get(), 1 << 16) != ARCHIVE_OK)
        return std::unexpected(staged(archive_error(impl->handle), OpenStage::Archive));
    return Reader(std::move(impl));
}

base::Result<Reader> Reader::open_memory(std::string_view bytes, Format format) {
    auto impl = std::make_unique<Impl>();
    // Only the size is stored; libarchive reads straight from the caller's bytes during unpack.
    impl->package_bytes = bytes.size();
    impl->handle = new_reader(format);
    if (!impl->handle) return std::unexpected(staged("cannot make an archive reader", OpenStage::Archive));
    if (archive_read_open_memory(impl->handle, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected(staged(archive_error(impl->handle), OpenStage::Archive));
    return Reader(std::move(impl));
}

base::Result<void> Reader::unpack(const fs::path& folder, const UnpackRules& rules) {
    ::archive* a = impl_->handle;
    std::set<std::string, std::less<>> made_folders;
    // Creates missing parents too, and remembers the path so that many files in one folder cost a
    // single create_directories call.
    auto ensure_folder = [&](const std::string& relative) -> base::Result<void> {
        if (relative.empty() || made_folders.contains(relative)) return {};
        std::error_code ec;
        fs::create_directories(folder / relative, ec);
        if (ec) return base::err::fail("create " + (folder / relative).string() + ": " + ec.message());
        made_folders.insert(relative);
        return {};
    };
    const UnpackCap cap = unpack_cap(rules.limits, impl_->package_bytes);
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    std::size_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a, &entry);
        // The end of the archive is the only successful way out of the loop. A warning still
        // yields a usable entry and is accepted.
        if (rc == ARCHIVE_EOF) return {};
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return base::err::fail("read archive: " + archive_error(a));
        // Counted before any filtering, so skipped entries use up the limit too. With a limit of 0
        // the first entry already fails.
        if (++entries > rules.limits.max_entries)
            return base::err::fail("archive holds more than " + std::to_string(rules.limits.max_entries) + " entries");
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (!raw_name) raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        EntryPath path = entry_path(name, rules.strip_leading_slash);
        const char* unsafe = path.unsafe ? path.unsafe : unsafe_type(entry);
        if (unsafe) {
            if (rules.unsafe == Unsafe::Fail) return base::err::fail(unsafe + name);
            // The data of an entry left unread is passed over by the next header read.
            continue;
        }
        if (path.path.empty()) continue;
        // The callback sees the cleaned path, but its result is joined to the folder without
        // another check, so it must itself return clean relative segments.
        std::optional<std::string> place = rules.place ? rules.place(path.path) : std::optional(path.path);
        if (!place || place->empty()) continue;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            if (auto made = ensure_folder(*place); !made) return made;
            continue;
        }
        const std::uint64_t declared =
            archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
        // Refuses an oversized entry before its file is created. Subtracting from the cap avoids
        // an overflow in written + declared: with a cap of 100 and 70 written, a declared 40
        // exceeds the remaining 30. An unknown size counts as 0 here and is caught while reading.
        if (declared > cap.bytes - std::min(written, cap.bytes)) return base::err::fail(cap.failure);
        const std::size_t slash = place->rfind('/');
        if (slash != std::string::npos) {
            if (auto made = ensure_folder(place->substr(0, slash)); !made) return made;
        }
        const fs::path target = folder / *place;
        // O_NOFOLLOW makes the open fail if the target itself is already a symbolic link. O_TRUNC
        // lets a later entry at the same place replace an earlier one. The archive's own file
        // modes are not applied.
        base::os::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out) return base::err::fail(os_error("write " + target.string(), errno));
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
            if (n < 0) return base::err::fail("read archive: " + archive_error(a));
            if (n == 0) break;
            written += static_cast<std::uint64_t>(n);
            // Counts the bytes really unpacked, over all entries, whatever the headers declared;
            // the check precedes the write, so the cap is never exceeded on disk.
            if (written > cap.bytes) return base::err::fail(cap.failure);
            const char* data = buffer.data();
            std::size_t left = static_cast<std::size_t>(n);
            // write may take only part of the buffer or be interrupted by a signal, so it repeats
            // until the whole chunk is out.
            while (left > 0) {
                const ssize_t w = ::write(out.get(), data, left);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return base::err::fail(os_error("write " + target.string(), errno));
                }
                data += w;
                left -= static_cast<std::size_t>(w);
            }
        }
        // Some file systems report a failed write only at close, so the entry counts as written
        // only after this succeeds.
        if (const int code = out.close_checked(); code != 0)
            return base::err::fail(os_error("write " + target.string(), code));
    }
}

}  // namespace vantle_publish_core::unpack

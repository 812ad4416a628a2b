#include "zip.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace vantle_docx::writer {

namespace {

la_ssize_t append_to(struct archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

base::Error archive_error(struct archive* a, std::string what) {
    const char* reason = archive_error_string(a);
    return base::Error(reason ? reason : "unknown failure").context(std::move(what));
}

// 1980-01-01, the earliest time a ZIP entry can hold, so equal documents give equal bytes.
constexpr time_t kEntryTime = 315532800;

// Deflate at its fastest level: the parts are repetitive XML, which that level still shrinks to
// about a sixteenth, in a third of the default level's time.
constexpr const char* kZipOptions = "zip:compression=deflate,zip:compression-level=1";

}  // namespace

base::Result<std::string> zip_files(const std::vector<ZipFile>& files) {
    std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
    if (!a) return base::err::fail("cannot create zip writer");
    std::string out;
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_options(a.get(), kZipOptions) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(a.get(), &out, nullptr, append_to, nullptr, nullptr) != ARCHIVE_OK)
        return std::unexpected(archive_error(a.get(), "cannot open zip writer"));
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                               &archive_entry_free);
    for (const auto& file : files) {
        archive_entry_clear(entry.get());
        archive_entry_set_pathname(entry.get(), file.name.c_str());
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(file.bytes.size()));
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_mtime(entry.get(), kEntryTime, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return std::unexpected(archive_error(a.get(), "cannot add " + file.name));
        if (!file.bytes.empty() && archive_write_data(a.get(), file.bytes.data(), file.bytes.size()) !=
                                       static_cast<la_ssize_t>(file.bytes.size()))
            return std::unexpected(archive_error(a.get(), "cannot write " + file.name));
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) return std::unexpected(archive_error(a.get(), "cannot close zip"));
    return out;
}

}  // namespace vantle_docx::writer

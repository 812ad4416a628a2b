#include "zip.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <optional>

namespace vantle_docx::writer {

namespace {

// 1980-01-01, the earliest time a ZIP entry can hold, so equal documents give equal bytes.
constexpr time_t kEntryTime = 315532800;

// Deflate at its fastest level: the parts are repetitive XML, which that level still shrinks to
// about a sixteenth, in a third of the default level's time. Entries of unknown size carry their
// sizes after their data, without the 64-bit extensions older readers do not know.
constexpr const char* kZipOptions = "zip:compression=deflate,zip:compression-level=1,zip:!zip64";

base::Error archive_error(struct archive* a, std::string what) {
    const char* reason = archive_error_string(a);
    return base::Error(reason ? reason : "unknown failure").context(std::move(what));
}

// The sink and its first failure, which ends the archive: the writer's calls fail from then on.
struct SinkState {
    ByteSink sink;
    std::optional<base::Error> failure;
};

// The archive's bytes to the sink; after its failure they are dropped, and taken as written. The
// archive never sees a failed write: an archive that has seen one gives back neither its deflate
// state nor its output block when it is freed (about 280 KB a failed export).
la_ssize_t pass_to_sink(struct archive*, void* state, const void* data, size_t size) {
    auto& s = *static_cast<SinkState*>(state);
    if (!s.failure) {
        if (auto passed = s.sink(std::string_view(static_cast<const char*>(data), size)); !passed)
            s.failure = std::move(passed.error());
    }
    return static_cast<la_ssize_t>(size);
}

// Whether `call`, an archive call that tells whether it went well, did, with the sink sound after
// it; once the sink has failed, no call is made and nothing more goes into the archive.
template <class Call>
bool written(const SinkState& out, Call&& call) {
    return !out.failure && call() && !out.failure;
}

}  // namespace

struct ZipWriter::State {
    std::unique_ptr<struct archive, decltype(&archive_write_free)> archive{archive_write_new(), &archive_write_free};
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry{archive_entry_new(),
                                                                               &archive_entry_free};
    SinkState out;
    std::string name;  // of the entry being written
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

base::Result<ZipWriter> ZipWriter::open(ByteSink sink) {
    auto state = std::make_unique<State>();
    state->out.sink = std::move(sink);
    auto* a = state->archive.get();
    if (!a || !state->entry) return base::err::fail("cannot create zip writer");
    if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_set_options(a, kZipOptions) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        archive_write_open2(a, &state->out, nullptr, pass_to_sink, nullptr, nullptr) != ARCHIVE_OK)
        return std::unexpected(archive_error(a, "cannot open zip writer"));
    return ZipWriter(std::move(state));
}

base::Result<void> ZipWriter::header(const std::string& name, const std::int64_t* size) {
    auto* entry = state_->entry.get();
    archive_entry_clear(entry);
    archive_entry_set_pathname(entry, name.c_str());
    if (size) archive_entry_set_size(entry, *size);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, kEntryTime, 0);
    state_->name = name;
    if (!written(state_->out, [&] { return archive_write_header(state_->archive.get(), entry) == ARCHIVE_OK; }))
        return std::unexpected(failure("cannot add " + name));
    return {};
}

base::Result<void> ZipWriter::add(const std::string& name, std::string_view bytes) {
    if (auto added = begin(name, static_cast<std::int64_t>(bytes.size())); !added) return added;
    return write(bytes);
}

base::Result<void> ZipWriter::begin(const std::string& name) { return header(name, nullptr); }

base::Result<void> ZipWriter::begin(const std::string& name, std::int64_t size) { return header(name, &size); }

base::Result<void> ZipWriter::write(std::string_view piece) {
    if (piece.empty()) return {};
    if (!written(state_->out, [&] {
            return archive_write_data(state_->archive.get(), piece.data(), piece.size()) ==
                   static_cast<la_ssize_t>(piece.size());
        }))
        return std::unexpected(failure("cannot write " + state_->name));
    return {};
}

base::Result<void> ZipWriter::close() {
    if (!written(state_->out, [&] { return archive_write_close(state_->archive.get()) == ARCHIVE_OK; }))
        return std::unexpected(failure("cannot close zip"));
    return {};
}

base::Error ZipWriter::failure(std::string what) {
    if (state_->out.failure) return base::Error(*state_->out.failure).context(std::move(what));
    return archive_error(state_->archive.get(), std::move(what));
}

}  // namespace vantle_docx::writer

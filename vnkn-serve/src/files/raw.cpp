/*
 * Opens a regular file below the work-dir and hands it out as a RawSource, which owns the
 * descriptor and carries the path and size. A caller can then take the descriptor or load the
 * bytes with read_all; read_raw does the opening and loading in one call.
 */
#include <unistd.h>

#include "files/file_io.hpp"
#include "quillo_utils/safe_join.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

RawSource::RawSource(RawSource&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), size_(other.size_) {
    // Marks the source as empty, so that its destructor does not close the descriptor now owned
    // here.
    other.fd_ = -1;
}

RawSource::~RawSource() {
    if (fd_ >= 0) ::close(fd_);
}

FsResult<std::string> RawSource::read_all() {
    auto bytes = detail::read_to_end(fd_, size_);
    if (!bytes) return std::unexpected(detail::io(bytes.error()));
    return std::move(*bytes);
}

FsResult<RawSource> open_raw(const WorkDir& work_dir, std::string_view rel) {
    auto path = safe_join_resolved(work_dir, rel);
    if (!path) return std::unexpected(std::move(path.error()));

    struct stat st {};
    if (!detail::stat_follow(*path, st)) return std::unexpected(detail::not_found(rel));
    const auto not_a_file = [&] { return fs_fail(fs_code::not_a_file, detail::display(*path) + " is not a file"); };
    // open_regular tests this again, because the file can be replaced between the two steps.
    if (!S_ISREG(st.st_mode)) return not_a_file();
    auto file = detail::open_regular(*path);
    if (!file) {
        if (file.error() == std::errc::invalid_argument) return not_a_file();
        return std::unexpected(detail::io(file.error()));
    }
    // Taken from the opened file, not from the earlier stat, which may describe one since
    // replaced.
    const auto size = static_cast<std::uint64_t>(file->st.st_size);
    // release gives up ownership; otherwise the descriptor would be closed when file goes out of
    // scope.
    return RawSource(std::move(*path), file->fd.release(), size);
}

FsResult<RawFile> read_raw(const WorkDir& work_dir, std::string_view rel) {
    auto source = open_raw(work_dir, rel);
    if (!source) return std::unexpected(std::move(source.error()));
    auto bytes = source->read_all();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return RawFile{source->path(), std::move(*bytes)};
}

}  // namespace vnkn_serve::fs

/*
 * Serves a file's bytes as they are, with no UTF-8 check or newline change. open_raw checks the
 * target and hands its path, descriptor and size to a RawSource; read_raw then drains that source
 * in one go.
 */
#include "base/os/read_to_end.hpp"
#include "fs/file_io.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

FsResult<std::string> RawSource::read_all() {
    auto bytes = base::os::read_to_end(fd_.get(), size_);
    if (!bytes) return std::unexpected(detail::io(bytes.error()));
    return std::move(*bytes);
}

FsResult<RawSource> open_raw(const WorkDir& work_dir, std::string_view rel) {
    auto file = detail::open_target(work_dir, rel, Guard::lenient);
    if (!file) return std::unexpected(std::move(file.error()));
    // Without a descriptor the target is reported as not found, before st is looked at.
    if (!file->fd) return std::unexpected(detail::not_found(rel));
    if (!S_ISREG(file->st.st_mode))
        return fs_fail(fs_code::not_a_file, detail::display(file->guarded.path) + " is not a file");
    const auto size = static_cast<std::uint64_t>(file->st.st_size);
    // The descriptor moves into the source, so a later read_all() needs no second open by path.
    return RawSource(std::move(file->guarded.path), std::move(file->fd), size);
}

FsResult<RawFile> read_raw(const WorkDir& work_dir, std::string_view rel) {
    auto source = open_raw(work_dir, rel);
    if (!source) return std::unexpected(std::move(source.error()));
    auto bytes = source->read_all();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return RawFile{source->path(), std::move(*bytes)};
}

}  // namespace vnkn_serve::fs

#include <fcntl.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/async/parallel.hpp"
#include "base/err/os_error.hpp"
#include "base/os/unique_fd.hpp"
#include "copy_dirs/copy_dirs.hpp"
#include "vantle_publish/serve/file_copy.hpp"

namespace vnkn_serve::copy_dirs {

namespace {

namespace stdfs = std::filesystem;
using base::err::os_error_text;
using fs::fs_fail;

constexpr std::string_view kIo = "copy_dirs_io";

// The file `src` in place of `dst`, whose folder exists.
fs::FsResult<void> copy_file_into(const stdfs::path& src, const stdfs::path& dst) {
    auto copy_failed = [&](const std::string& why) {
        return fs_fail(kIo, fmt::format("copy file {} → {}: {}", src.string(), dst.string(), why));
    };
    // The source was found a regular file; opened without following a link, a link swapped in
    // since is not read through.
    base::os::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) return copy_failed(os_error_text(errno));
    auto copied = vantle_publish::serve::file_copy::copy_open_file(in.get(), dst, {});
    if (!copied) return copy_failed(copied.error().display_chain());
    return {};
}

struct FileToCopy {
    stdfs::path source;
    stdfs::path target;
};

// Makes `dst` and every folder below `src` under it, and lists the regular files to copy; other
// entries (links among them) are passed over.
fs::FsResult<void> make_folders_and_list_files(const stdfs::path& src, const stdfs::path& dst,
                                               std::vector<FileToCopy>& files) {
    std::error_code ec;
    stdfs::create_directories(dst, ec);
    if (ec) return fs_fail(kIo, fmt::format("create dir {}: {}", dst.string(), os_error_text(ec)));
    stdfs::directory_iterator it(src, ec);
    if (ec) return fs_fail(kIo, fmt::format("read_dir {}: {}", src.string(), os_error_text(ec)));
    std::error_code next;
    for (const stdfs::directory_iterator end; it != end; it.increment(next)) {
        const stdfs::path& entry = it->path();
        const stdfs::file_status status = it->symlink_status(ec);
        if (ec) return fs_fail(kIo, fmt::format("file_type {}: {}", entry.string(), os_error_text(ec)));
        if (stdfs::is_regular_file(status)) {
            files.push_back({entry, dst / entry.filename()});
        } else if (stdfs::is_directory(status)) {
            if (auto listed = make_folders_and_list_files(entry, dst / entry.filename(), files); !listed) return listed;
        }
    }
    // A failed step to the next entry ends the listing.
    if (next) return fs_fail(kIo, fmt::format("read_dir entry {}: {}", src.string(), os_error_text(next)));
    return {};
}

}  // namespace

fs::FsResult<void> copy_file(const stdfs::path& src, const stdfs::path& dst) {
    if (const stdfs::path parent = dst.parent_path(); !parent.empty()) {
        std::error_code ec;
        stdfs::create_directories(parent, ec);
        if (ec) return fs_fail(kIo, fmt::format("create parent {}: {}", parent.string(), os_error_text(ec)));
    }
    return copy_file_into(src, dst);
}

fs::FsResult<void> copy_dir_all(const stdfs::path& src, const stdfs::path& dst) {
    std::vector<FileToCopy> files;
    if (auto listed = make_folders_and_list_files(src, dst, files); !listed) return listed;
    // The files side by side; the copy's answer is the failure that came first.
    std::optional<fs::FsError> first_failure;
    std::mutex failure_mutex;
    auto copied = base::async::run_parallel(files.size(), [&](std::size_t i) -> base::Result<void> {
        auto one = copy_file_into(files[i].source, files[i].target);
        if (one) return {};
        std::lock_guard lock(failure_mutex);
        if (!first_failure) first_failure = std::move(one.error());
        return base::err::fail("copy file failed");
    });
    if (!copied) return std::unexpected(std::move(*first_failure));
    return {};
}

}  // namespace vnkn_serve::copy_dirs

/*
 * Copies an open file into a temporary one and puts that in the target's place as the last step,
 * so an earlier failure returns before the target is replaced. copy_bytes lets the kernel move the
 * data and hands over to copy_by_read when the first call shows that it cannot. Both go on from
 * the descriptors' own positions and report each piece through options.on_chunk.
 */
#include "vantle_publish/serve/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/err/os_error.hpp"
#include "base/os/write_all.hpp"
#include "serve/temp_file.hpp"

namespace vantle_publish::serve::file_copy {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must come straight after the failed call, before anything else can change it.
base::Error errno_error(const char* step) { return base::err::os_error(errno).context(step); }

// Copies through user memory where the kernel cannot copy between the two files itself.
base::Result<void> copy_by_read(int in, int out, const CopyOptions& options) {
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_error("read"));
        }
        if (n == 0) return {};
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        if (auto written = base::os::write_all(out, chunk); !written)
            return std::unexpected(base::err::os_error(written.error()).context("write"));
        if (options.on_chunk) options.on_chunk();
    }
}

// How much one call asks the kernel to copy between the files: a whole file of any usual size at
// once (the kernel copies what it can and says how much).
constexpr std::size_t kRangeBytes = std::size_t{1} << 30;

base::Result<void> copy_bytes(int in, int out, const CopyOptions& options) {
    bool copied_any = false;
    for (;;) {
        // Null offsets make the kernel advance both files' positions, so each turn goes on where
        // the last one stopped. With 1 GiB a call, a file of 2.5 GiB takes at least three calls,
        // and a last one that returns 0.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kRangeBytes, 0);
        if (n > 0) {
            copied_any = true;
            if (options.on_chunk) options.on_chunk();
            continue;
        }
        if (n == 0) return {};
        if (errno == EINTR) continue;
        // With these codes the kernel declines this pair of files, which shows on the first call.
        // Once data has moved, the same codes are reported as failures.
        if (!copied_any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            return copy_by_read(in, out, options);
        return std::unexpected(errno_error("copy"));
    }
}

}  // namespace

base::Result<void> copy_open_file(int source_fd, const fs::path& target, const CopyOptions& options) {
    struct stat st{};
    if (::fstat(source_fd, &st) != 0) return std::unexpected(errno_error("read source status"));
    TempFile temp;
    if (auto made = temp.create(target); !made) return made;
    if (auto copied = copy_bytes(source_fd, temp.fd(), options); !copied) return copied;
    // 07777 keeps the permission, set-id and sticky bits and drops the file type. Set before the
    // commit, so the target does not appear with the temporary file's mode.
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0) return std::unexpected(errno_error("set permissions"));
    if (options.keep_mtime) {
        // Access time first, then modification time, as futimens expects. It has to follow the
        // copying, since each write would set the modification time anew.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(temp.fd(), times) != 0) return std::unexpected(errno_error("set modification time"));
        if (::fdatasync(temp.fd()) != 0) return std::unexpected(errno_error("flush"));
    }
    if (!options.keep_existing) return temp.commit(target);
    auto moved = temp.commit_unless_present(target);
    // Only an error counts here: the value is dropped, so the caller is not told whether an
    // existing target was kept.
    if (!moved) return std::unexpected(std::move(moved.error()));
    return {};
}

}  // namespace vantle_publish::serve::file_copy

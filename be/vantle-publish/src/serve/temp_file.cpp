/*
 * Creates a uniquely named file next to a target and later renames it onto the target. The order
 * is create, write through the descriptor, then one of the two commits. The stored path doubles as
 * the ownership mark: while it is set, the destructor deletes the file, and a successful move
 * clears it.
 */
#include "serve/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/err/os_error.hpp"
#include "base/utils/utils.hpp"
#include "quillo_utils/atomic_file.hpp"

namespace vantle_publish::serve {

namespace fs = std::filesystem;

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

base::Result<void> TempFile::create(const fs::path& target) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Staying in the target's folder keeps the later rename within one directory.
        fs::path candidate =
            target.parent_path() / (std::string(vnkn_serve::fs::kStagingPrefix) + "-" + base::utils::qiro_nanoid());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_.reset(fd);
            path_ = std::move(candidate);
            return {};
        }
        // `O_EXCL` turns a name already taken into EEXIST, which is worth another random name, up
        // to eight in all; other errors would just repeat.
        if (errno != EEXIST) return std::unexpected(base::err::os_error(errno).context("create temporary file"));
    }
    return std::unexpected(base::err::os_error(EEXIST).context("create temporary file"));
}

base::Result<void> TempFile::close() {
    if (const int err = fd_.close_checked(); err != 0)
        return std::unexpected(base::err::os_error(err).context("close temporary file"));
    return {};
}

base::Result<void> TempFile::commit(const fs::path& target) {
    // Closing comes first so that an error reported on close stops the rename.
    if (auto closed = close(); !closed) return closed;
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return std::unexpected(base::err::os_error(errno).context("rename into place"));
    path_.clear();
    return {};
}

base::Result<bool> TempFile::commit_unless_present(const fs::path& target) {
    if (auto closed = close(); !closed) return std::unexpected(std::move(closed.error()));
    const std::error_code ec = vnkn_serve::fs::rename_no_replace(path_, target);
    // `path_` stays set here, which leaves the removal to the destructor.
    if (ec == std::errc::file_exists) return false;
    if (ec) return std::unexpected(base::err::os_error(ec).context("rename into place"));
    path_.clear();
    return true;
}

}  // namespace vantle_publish::serve

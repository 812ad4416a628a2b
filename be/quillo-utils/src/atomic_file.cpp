#include "quillo_utils/atomic_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "quillo_utils/utils.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;

std::error_code from_errno(int err) { return {err, std::generic_category()}; }

// An open descriptor, closed once.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting what close says (a delayed write error shows up here).
    int close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Flushes the folder itself, so a rename inside it survives a crash.
void sync_folder(const sfs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A fresh temporary file beside `target`, named as a hidden file with a random suffix.
struct TempFile {
    sfs::path path;
    int fd = -1;
};

std::error_code open_temp_beside(const sfs::path& target, TempFile& out) {
    const std::string stem = "." + target.filename().string() + ".";
    for (int attempt = 0; attempt < 8; ++attempt) {
        sfs::path candidate = target.parent_path() / (stem + base::utils::qiro_nanoid() + ".tmp");
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out = {std::move(candidate), fd};
            return {};
        }
        if (errno != EEXIST) return from_errno(errno);
    }
    return from_errno(EEXIST);
}

// Writes `bytes` into a new temporary file beside `target` and flushes it; `mode` (when not 0)
// becomes its permission bits.
std::error_code write_temp(const sfs::path& target, std::string_view bytes, mode_t mode, sfs::path& temp_path) {
    TempFile temp;
    if (auto ec = open_temp_beside(target, temp)) return ec;
    Fd fd(temp.fd);
    int err = 0;
    if (mode != 0 && ::fchmod(fd.get(), mode) != 0) err = errno;
    if (!err) err = write_all(fd.get(), bytes);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (fd.close() != 0 && !err) err = errno;
    if (err) {
        ::unlink(temp.path.c_str());
        return from_errno(err);
    }
    temp_path = std::move(temp.path);
    return {};
}

bool entry_exists(const sfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::error_code replace_file(const sfs::path& target, std::string_view bytes) {
    mode_t mode = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    sfs::path temp;
    if (auto ec = write_temp(target, bytes, mode, temp)) return ec;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return from_errno(err);
    }
    sync_folder(target.parent_path());
    return {};
}

std::error_code create_new_file(const sfs::path& target, std::string_view bytes) {
    if (bytes.empty()) {
        Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) return from_errno(errno);
        if (fd.close() != 0) return from_errno(errno);
        sync_folder(target.parent_path());
        return {};
    }
    if (entry_exists(target)) return from_errno(EEXIST);
    sfs::path temp;
    if (auto ec = write_temp(target, bytes, 0, temp)) return ec;
    if (auto ec = rename_no_replace(temp, target)) {
        ::unlink(temp.c_str());
        return ec;
    }
    return {};
}

std::error_code rename_no_replace(const sfs::path& from, const sfs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        sync_folder(to.parent_path());
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return from_errno(errno);
    // The file system cannot refuse replacement by itself.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return from_errno(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) != 0) {
                int err = errno;
                ::unlink(to.c_str());
                return from_errno(err);
            }
            sync_folder(to.parent_path());
            return {};
        }
        if (errno == EEXIST) return from_errno(EEXIST);
        if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return from_errno(errno);
    }
    // No hard links here (or a folder): rename after a check. A folder can then replace only an
    // empty folder; a file could replace a file that appeared in between.
    if (entry_exists(to)) return from_errno(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return from_errno(errno);
    sync_folder(to.parent_path());
    return {};
}

MadeDirs::~MadeDirs() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

std::error_code MadeDirs::create(const sfs::path& dir) {
    // The missing ancestors, innermost first.
    std::vector<sfs::path> missing;
    for (sfs::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return from_errno(EEXIST);  // only `dir` itself can get here
            break;
        }
        if (errno != ENOENT) return from_errno(errno);
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    const std::size_t before = made_.size();
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            made_.push_back(*it);
            continue;
        }
        int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // made meanwhile
        while (made_.size() > before) {
            ::rmdir(made_.back().c_str());
            made_.pop_back();
        }
        return from_errno(err);
    }
    return {};
}

}  // namespace vnkn_serve::fs

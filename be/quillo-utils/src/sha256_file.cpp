/*
 * Hashes a file's content in chunks, so memory use does not grow with its size, and returns the
 * digest as hex text or the system's error.
 */
#include "quillo_utils/sha256_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"

namespace quillo_utils {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

base::Result<std::string> sha256_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(base::err::os_error(errno));
    base::hash::Digest digest(base::hash::Algorithm::Sha256);
    std::array<char, 8192> buffer;
    while (true) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the call before it read a byte, so the same read is made again.
            if (errno == EINTR) continue;
            return std::unexpected(base::err::os_error(errno));
        }
        // Only zero marks the end of the file; a short read hashes its n bytes and goes on.
        if (n == 0) break;
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    return digest.finish_hex();
}

}  // namespace quillo_utils

/*
 * Reads whole regular files, by path or from an open descriptor, and optionally requires UTF-8.
 * The path versions open the file and share the descriptor version's loop; the text versions wrap
 * either result with the path.
 */
#include "base/embed/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/utf8.hpp"

namespace base::embed {

Result<std::string> read_regular_file(const std::string& path) {
    os::UniqueFd fd(::open(path.c_str(), kReadFlags | O_CLOEXEC));
    if (!fd) return std::unexpected(err::os_error(errno));
    return read_regular_fd(fd.get());
}

// Reads from the descriptor's current offset and leaves closing it to the caller.
Result<std::string> read_regular_fd(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(err::os_error(errno));
    // Opening a folder read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) return std::unexpected(err::os_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return err::fail("not a regular file");
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t used = 0;
    for (;;) {
        // The reported size is only a first guess; the end is a read of 0 bytes. A 5-byte file
        // fills its buffer, which grows to 4106 for that last read and is then cut back to 5.
        if (used == out.size()) out.resize(out.size() * 2 + 4096);
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(err::os_error(errno));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
}

namespace {

Result<std::string> as_text(Result<std::string> data, const std::string& path) {
    if (!data) return std::unexpected(std::move(data.error()).context("failed to read " + text::from_utf8_lossy(path)));
    if (!text::is_valid_utf8(*data)) {
        return std::unexpected(
            Error("stream did not contain valid UTF-8").context("failed to read " + text::from_utf8_lossy(path)));
    }
    return data;
}

}  // namespace

Result<std::string> read_text_file(const std::string& path) { return as_text(read_regular_file(path), path); }

Result<std::string> read_text_fd(int fd, const std::string& path) { return as_text(read_regular_fd(fd), path); }

}  // namespace base::embed

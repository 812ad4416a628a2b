#pragma once
// Low-level helpers shared by the file operations.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::fs::detail {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

std::error_code last_error();

// stat / lstat; nullopt-like false when the entry is missing or cannot be examined.
bool stat_follow(const std::filesystem::path& p, struct stat& st);
bool stat_entry(const std::filesystem::path& p, struct stat& st);

struct OpenRegular {
    Fd fd;
    struct stat st {};
};

// Opens a file for reading that must be a regular file, without blocking on special files;
// `errc::invalid_argument` when it is none.
std::expected<OpenRegular, std::error_code> open_regular(const std::filesystem::path& p);

// Reads to the end; `size_hint` sizes the buffer.
std::expected<std::string, std::error_code> read_to_end(int fd, std::uint64_t size_hint);

// A path as it appears in messages (invalid UTF-8 replaced).
std::string display(const std::filesystem::path& p);

// The final name, invalid UTF-8 replaced; "" when there is none.
std::string file_name_text(const std::filesystem::path& p);

FsError io(const std::error_code& ec);
FsError io_text(std::string message);
// "not_found", "{rel} not found".
FsError not_found(std::string_view rel);
// "exists", "{rel} already exists".
FsError already_exists(std::string_view rel);

}  // namespace vnkn_serve::fs::detail

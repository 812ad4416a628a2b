/*
 * Serves header bytes from one sliding window over the file, refilled with pread, so the
 * descriptor's own file position stays untouched. Readers ask for ranges; a range inside the
 * window costs nothing, and a miss replaces the window and is charged to the budget. The spans
 * handed out point into the window, so a later miss invalidates them and readers must take their
 * values out first.
 */
#include "image_header/header_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/err/os_error.hpp"

namespace vantle_publish_core::image_header {
namespace {

// The first read takes this much, later misses at least this much, so that walks over small
// records need few reads.
constexpr std::size_t kFirstRead = 1024;
constexpr std::size_t kLaterRead = 512;

}  // namespace

HeaderSource::HeaderSource(int fd, std::uint64_t file_size) : fd_(fd), file_size_(file_size) {}

base::Result<std::span<const std::uint8_t>> HeaderSource::at(std::uint64_t offset, std::size_t n) {
    // Subtracting after the offset test avoids the wrap that offset + n could have.
    if (offset > file_size_ || n > file_size_ - offset) return base::err::fail("unexpected end of file");
    // With bytes 0 to 1023 at hand, 4 bytes at 1020 are a hit, but 4 bytes at 1022 are a miss and
    // are read anew from 1022.
    if (offset >= window_offset_ && offset - window_offset_ <= window_.size() &&
        n <= window_.size() - (offset - window_offset_))
        return std::span<const std::uint8_t>(window_).subspan(offset - window_offset_, n);

    const std::size_t wanted = std::max(n, window_.empty() ? kFirstRead : kLaterRead);
    const std::uint64_t left_in_file = file_size_ - offset;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>({wanted, left_in_file, budget_left_}));
    // The file is known to hold n bytes, so a shorter length can come from the budget alone.
    if (length < n) return base::err::fail("image header larger than 64 KiB");
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return base::err::fail("unexpected end of file");

    window_.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t r = ::pread(fd_, window_.data() + got, length - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            // The buffer no longer matches window_offset_, so it is emptied to keep later calls
            // from hitting it.
            window_.clear();
            return std::unexpected(base::err::os_error(errno));
        }
        // The file ended before the size given to the constructor.
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    // Bytes read twice, in overlapping windows, are charged twice.
    budget_left_ -= got;
    window_.resize(got);
    window_offset_ = offset;
    if (got < n) return base::err::fail("unexpected end of file");
    return std::span<const std::uint8_t>(window_).first(n);
}

base::Result<std::uint8_t> HeaderSource::byte(std::uint64_t offset) {
    auto b = at(offset, 1);
    if (!b) return std::unexpected(std::move(b.error()));
    return (*b)[0];
}

base::Result<Size> nonzero(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return base::err::fail("image has no pixels");
    if (width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max())
        return base::err::fail("image size out of range");
    return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace vantle_publish_core::image_header

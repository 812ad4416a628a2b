#pragma once
// Bounded reads of an image file's header: bytes are read at given offsets, at most 64 KiB in all,
// so a truncated or hostile file ends a reader with an error, never with an unbounded read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core::image_header {

inline constexpr std::size_t kHeaderBudget = 64 * 1024;

class HeaderSource {
public:
    // `fd` stays owned by the caller.
    HeaderSource(int fd, std::uint64_t file_size);

    // The `n` bytes at `offset`, from the bytes at hand or read from the file.
    base::Result<std::span<const std::uint8_t>> at(std::uint64_t offset, std::size_t n);
    base::Result<std::uint8_t> byte(std::uint64_t offset);
    std::uint64_t file_size() const { return file_size_; }

private:
    int fd_;
    std::uint64_t file_size_;
    std::size_t budget_left_ = kHeaderBudget;
    std::vector<std::uint8_t> window_;
    std::uint64_t window_offset_ = 0;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i + 1] << 8 | b[i]);
}
inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t i) {
    return std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 | std::uint32_t{b[i + 2]} << 8 | b[i + 3];
}
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t i) {
    return std::uint32_t{b[i + 3]} << 24 | std::uint32_t{b[i + 2]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i];
}

// A size, or the error for a header that names no pixels.
base::Result<Size> nonzero(std::uint64_t width, std::uint64_t height);

}  // namespace vantle_publish_core::image_header

// TIFF in either byte order: the ImageWidth and ImageLength entries of the first directory.

#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {
namespace {

constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

}  // namespace

base::Result<Size> read_tiff(HeaderSource& source) {
    auto head = source.at(0, 8);
    if (!head) return std::unexpected(std::move(head.error()));
    bool little;
    if ((*head)[0] == 'I' && (*head)[1] == 'I')
        little = true;
    else if ((*head)[0] == 'M' && (*head)[1] == 'M')
        little = false;
    else
        return base::err::fail("not a TIFF file");
    // Both readers carry the byte order found in the first two bytes, so every number after it
    // goes through them.
    auto u16 = [little](std::span<const std::uint8_t> b, std::size_t i) { return little ? le16(b, i) : be16(b, i); };
    auto u32 = [little](std::span<const std::uint8_t> b, std::size_t i) { return little ? le32(b, i) : be32(b, i); };
    // Classic TIFF has 42 here. BigTIFF has 43 and 64-bit offsets, which the 32-bit read below
    // could not follow.
    if (u16(*head, 2) != 42) return base::err::fail("not a classic TIFF file");
    const std::uint32_t directory = u32(*head, 4);

    auto count_bytes = source.at(directory, 2);
    if (!count_bytes) return std::unexpected(std::move(count_bytes.error()));
    const std::uint16_t count = u16(*count_bytes, 0);
    // The offset is widened before 2 is added, so one close to the 32-bit maximum cannot wrap
    // round to the start of the file.
    auto entries = source.at(std::uint64_t{directory} + 2, std::size_t{12} * count);
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::uint64_t width = 0, height = 0;
    // The whole directory is read, so when a tag occurs twice the later entry wins.
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = entries->subspan(i * 12, 12);
        const std::uint16_t tag = u16(entry, 0), type = u16(entry, 2);
        if (tag != kImageWidth && tag != kImageLength) continue;
        std::uint64_t value;
        // A SHORT fills only the first two bytes of the four-byte value field. In big-endian order
        // 64 is stored as 00 40 00 00, which read as a LONG would give 4194304.
        if (type == kShort)
            value = u16(entry, 8);
        else if (type == kLong)
            value = u32(entry, 8);
        else
            return base::err::fail("TIFF size entry of an unexpected type");
        (tag == kImageWidth ? width : height) = value;
    }
    // Zero stands for a missing entry as well as a stored zero, and both are refused.
    if (width == 0 || height == 0) return base::err::fail("TIFF directory without image size");
    return nonzero(width, height);
}

}  // namespace vantle_publish_core::image_header

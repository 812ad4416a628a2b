// ICO and CUR: the directory's largest picture (then the deepest), stored either as a PNG file or
// as a bottom-up device-independent bitmap of 1, 4, 8, 24 or 32 bits with its 1-bit mask.

#include "formats.hpp"

namespace base::image::formats {

namespace {

constexpr std::size_t kIcoDirectory = 6, kIcoEntry = 16, kDibHeader = 40;

// The bytes of the chosen picture.
Result<std::string_view> ico_picture(std::string_view bytes) {
    const std::uint32_t count = le16(bytes, 4);
    // The count is a 16-bit value, so the product stays near one million at most and cannot
    // overflow.
    if (count == 0 || bytes.size() < kIcoDirectory + count * kIcoEntry) return fail_broken("bad icon directory");
    std::uint64_t best_area = 0;
    std::uint32_t best_depth = 0;
    std::string_view best;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = kIcoDirectory + i * kIcoEntry;
        const std::uint32_t w = static_cast<unsigned char>(bytes[entry]), h = static_cast<unsigned char>(bytes[entry + 1]);
        // A side is stored in one byte, where 0 means 256: an entry of 0 by 0 counts as 65536
        // pixels and beats one of 128 by 128 with 16384.
        const std::uint64_t area = std::uint64_t{w ? w : 256} * (h ? h : 256);
        const std::uint32_t depth = le16(bytes, entry + 6);
        const std::uint64_t length = le32(bytes, entry + 8), offset = le32(bytes, entry + 12);
        // The offset is compared first so that the subtraction cannot wrap. One entry out of
        // bounds refuses the whole file, even when another would have been chosen.
        if (offset > bytes.size() || length > bytes.size() - offset) return fail_broken("icon picture out of bounds");
        // With equal area and depth the earlier entry stays.
        if (best.empty() || area > best_area || (area == best_area && depth > best_depth)) {
            best_area = area;
            best_depth = depth;
            best = bytes.substr(offset, length);
        }
    }
    if (best.empty()) return fail_broken("empty icon picture");
    return best;
}

bool is_png(std::string_view picture) { return picture.starts_with("\x89PNG\r\n\x1a\n"); }

// The layout of a bitmap inside its picture. Offsets count from the start of the picture;
// palette_size counts entries of four bytes and stays 0 for 24 and 32 bits.
struct Dib {
    std::uint32_t width = 0, height = 0, depth = 0;
    std::size_t palette_at = 0, palette_size = 0, pixels_at = 0;
};

Result<Dib> dib_of(std::string_view picture) {
    // The header states its own length. Longer variants are accepted, since the palette is looked
    // for after that length and only fields of the first 40 bytes are read.
    const std::uint32_t header = le32(picture, 0);
    if (header < kDibHeader || picture.size() < header) return fail_broken("bad icon bitmap header");
    const auto width = static_cast<std::int32_t>(le32(picture, 4)), height = static_cast<std::int32_t>(le32(picture, 8));
    Dib dib;
    dib.depth = le16(picture, 14);
    // The stored height spans the colour rows and the mask rows, so it must be even: 64 means a
    // picture of 32 rows. A negative height is refused.
    if (width <= 0 || height <= 0 || height % 2) return fail_broken("bad icon bitmap size");
    if (le32(picture, 16) != 0) return fail_broken("compressed icon bitmaps are not read");
    if (dib.depth != 1 && dib.depth != 4 && dib.depth != 8 && dib.depth != 24 && dib.depth != 32)
        return fail_broken("icon bitmap of " + std::to_string(dib.depth) + " bits a pixel is not read");
    dib.width = static_cast<std::uint32_t>(width);
    dib.height = static_cast<std::uint32_t>(height) / 2;  // the colours, then the mask
    if (dib.depth <= 8) {
        const std::uint32_t used = le32(picture, 32);
        // A count of 0, or one of at least the full range, gives the full range: at 4 bits, 10
        // stays 10, while 0 and 300 both give 16 entries.
        dib.palette_size = used && used < (1u << dib.depth) ? used : 1u << dib.depth;
    }
    dib.palette_at = header;
    // This may lie past the end of the picture; dib_decode checks it before it reads the palette
    // or the pixels.
    dib.pixels_at = header + dib.palette_size * 4;
    return dib;
}

// Bytes in a row, padded to a multiple of four: 17 pixels of 24 bits are 408 bits, or 51 bytes,
// and take 52. The 64-bit width keeps the product from overflowing.
std::uint64_t dib_stride(std::uint64_t width, std::uint32_t depth) { return (width * depth + 31) / 32 * 4; }

Result<Image> dib_decode(std::string_view picture) {
    auto dib = dib_of(picture);
    if (!dib) return std::unexpected(std::move(dib.error()));
    const std::uint64_t stride = dib_stride(dib->width, dib->depth), mask_stride = dib_stride(dib->width, 1);
    const std::uint64_t colours = stride * dib->height, mask = mask_stride * dib->height;
    // The first test keeps the subtraction from wrapping, and also proves that the whole palette
    // is present, since it ends where the pixels begin.
    if (picture.size() < dib->pixels_at || picture.size() - dib->pixels_at < colours)
        return fail_broken("icon bitmap data too short");
    // The mask may be left out, which leaves every pixel opaque.
    const bool has_mask = picture.size() - dib->pixels_at - colours >= mask;
    const auto* data = reinterpret_cast<const unsigned char*>(picture.data());
    const unsigned char* palette = data + dib->palette_at;
    Image image{dib->width, dib->height, 4, std::string(std::size_t{dib->width} * dib->height * 4, '\0')};
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < dib->height; ++y) {
        // Rows are stored from the bottom up, so output row 0 reads the last stored one.
        const unsigned char* row = data + dib->pixels_at + (dib->height - 1 - y) * stride;
        // Read only when has_mask is set.
        const unsigned char* mask_row = data + dib->pixels_at + colours + (dib->height - 1 - y) * mask_stride;
        for (std::uint32_t x = 0; x < dib->width; ++x) {
            unsigned char* out = reinterpret_cast<unsigned char*>(image.pixels.data()) + (std::size_t{y} * dib->width + x) * 4;
            if (dib->depth <= 8) {
                const std::uint32_t bit = x * dib->depth;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 2 starts at bit 8
                // and takes the upper half of byte 1 (shift 4); pixel 3 starts at bit 12 and takes
                // the lower half (shift 0).
                const std::uint32_t index = (row[bit / 8] >> (8 - dib->depth - bit % 8)) & ((1u << dib->depth) - 1);
                // An index past a shortened palette takes the first colour, which keeps the read
                // inside the palette.
                const unsigned char* colour = index < dib->palette_size ? palette + index * 4 : palette;
                out[0] = colour[2], out[1] = colour[1], out[2] = colour[0], out[3] = 255;
            } else {
                const unsigned char* pixel = row + x * (dib->depth / 8);
                // Samples are stored blue, green, red and swapped to RGB here, as the palette
                // colours are above.
                out[0] = pixel[2], out[1] = pixel[1], out[2] = pixel[0];
                out[3] = dib->depth == 32 ? pixel[3] : 255;
                any_alpha = any_alpha || (dib->depth == 32 && pixel[3] != 0);
            }
            // A set mask bit makes the pixel transparent. 32-bit pictures are left out because
            // their own alpha takes precedence, and whether it is used is known only after the
            // last pixel.
            if (has_mask && dib->depth != 32 && (mask_row[x / 8] >> (7 - x % 8) & 1)) out[3] = 0;
        }
    }
    // A 32-bit picture whose alpha is all zero carries its transparency in the mask alone.
    if (dib->depth == 32 && !any_alpha)
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            // Recovers the position from the byte index: with a width of 16, i = 80 is pixel 20,
            // so y is 1 and x is 4.
            const std::uint32_t y = static_cast<std::uint32_t>(i / 4 / dib->width), x = static_cast<std::uint32_t>(i / 4 % dib->width);
            const unsigned char* mask_row = data + dib->pixels_at + colours + (dib->height - 1 - y) * mask_stride;
            image.pixels[i + 3] = has_mask && (mask_row[x / 8] >> (7 - x % 8) & 1) ? '\0' : '\xff';
        }
    return image;
}

}  // namespace

Result<Header> ico_header(std::string_view bytes) {
    auto picture = ico_picture(bytes);
    if (!picture) return std::unexpected(std::move(picture.error()));
    // The size then comes from the PNG's own header, not from the directory entry.
    if (is_png(*picture)) return stb_header(*picture);
    auto dib = dib_of(*picture);
    if (!dib) return std::unexpected(std::move(dib.error()));
    return Header{{dib->width, dib->height}, 4};
}

Result<Image> ico_decode(std::string_view bytes) {
    // The same selection as in ico_header, so the picture decoded is the one whose size was
    // announced.
    auto picture = ico_picture(bytes);
    if (!picture) return std::unexpected(std::move(picture.error()));
    if (is_png(*picture)) return stb_decode(*picture);
    return dib_decode(*picture);
}

}  // namespace base::image::formats

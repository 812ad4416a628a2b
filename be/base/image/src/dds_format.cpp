// DDS: the first surface of its largest level, either block-compressed (BC1, BC2, BC3 by their
// DXT1, DXT3, DXT5 codes or the DX10 header's format) or uncompressed RGB, RGBA or luminance
// described by bit masks.

#include <bit>

#include "formats.hpp"

namespace base::image::formats {

namespace {

// Both sizes count from the start of the file: 4 bytes of magic and 124 of header, then 20 more
// when the DX10 header follows.
constexpr std::size_t kDdsHeader = 128, kDx10Header = 20;
constexpr std::uint32_t kRgbFlag = 0x40, kAlphaFlag = 0x1, kLuminanceFlag = 0x20000, kFourCcFlag = 0x4;

enum class DdsKind { Bc1, Bc2, Bc3, Masks };

// What dds_layout hands to the two pixel readers. The bits, masks and luminance fields count only
// for the Masks kind; a zero alpha mask means the image has no alpha.
struct DdsLayout {
    Size size;
    DdsKind kind = DdsKind::Masks;
    std::size_t data_at = kDdsHeader;
    std::uint32_t bits = 0;  // bits a pixel of the uncompressed kind
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
    bool luminance = false;
};

// Reads the four letters with the same little-endian load as the header field, so the two compare
// as plain numbers.
std::uint32_t fourcc(const char (&code)[5]) { return le32(std::string_view(code, 4), 0); }

// Shared by dds_header and dds_decode, so both accept the same headers. It does not compare the
// pixel data with the size; dds_blocks and dds_masks do that.
Result<DdsLayout> dds_layout(std::string_view bytes) {
    if (bytes.size() < kDdsHeader || le32(bytes, 4) != 124) return fail_broken("bad DDS header");
    DdsLayout layout;
    // The header stores the height before the width.
    layout.size = {le32(bytes, 16), le32(bytes, 12)};
    const std::uint32_t flags = le32(bytes, 80), code = le32(bytes, 84);
    if (flags & kFourCcFlag) {
        if (code == fourcc("DXT1")) layout.kind = DdsKind::Bc1;
        else if (code == fourcc("DXT3") || code == fourcc("DXT2")) layout.kind = DdsKind::Bc2;
        else if (code == fourcc("DXT5") || code == fourcc("DXT4")) layout.kind = DdsKind::Bc3;
        else if (code == fourcc("DX10")) {
            // The first check covered only 128 bytes, and the format number is read just past
            // them.
            if (bytes.size() < kDdsHeader + kDx10Header) return fail_broken("bad DDS header");
            layout.data_at += kDx10Header;
            switch (le32(bytes, kDdsHeader)) {
                case 70: case 71: case 72: layout.kind = DdsKind::Bc1; break;
                case 73: case 74: case 75: layout.kind = DdsKind::Bc2; break;
                case 76: case 77: case 78: layout.kind = DdsKind::Bc3; break;
                case 27: case 28: case 29:  // R8G8B8A8
                    layout.bits = 32;
                    // Masks apply to a pixel assembled little-endian, so 0xff selects the first
                    // byte in the file: red here, blue in the B8G8R8A8 case.
                    layout.masks[0] = 0xff, layout.masks[1] = 0xff00, layout.masks[2] = 0xff0000, layout.masks[3] = 0xff000000;
                    break;
                case 87: case 90: case 91:  // B8G8R8A8
                    layout.bits = 32;
                    layout.masks[0] = 0xff0000, layout.masks[1] = 0xff00, layout.masks[2] = 0xff, layout.masks[3] = 0xff000000;
                    break;
                default: return fail_broken("DDS format " + std::to_string(le32(bytes, kDdsHeader)) + " is not read");
            }
        } else
            return fail_broken("DDS compression is not read");
        return layout;
    }
    layout.bits = le32(bytes, 88);
    // Limiting the bits to these four keeps a pixel at 1 to 4 whole bytes, which dds_masks relies
    // on to divide by the row size and to fit a pixel in 32 bits.
    if (!(flags & (kRgbFlag | kLuminanceFlag)) || (layout.bits != 8 && layout.bits != 16 && layout.bits != 24 && layout.bits != 32))
        return fail_broken("DDS pixel format is not read");
    for (int i = 0; i < 3; ++i) layout.masks[i] = le32(bytes, 92 + 4 * i);
    // Without the flag the mask stays zero, which leaves the alpha channel out of the result.
    if (flags & kAlphaFlag) layout.masks[3] = le32(bytes, 104);
    layout.luminance = !(flags & kRgbFlag);
    return layout;
}

// A channel of `pixel` by its mask, scaled to 8 bits.
std::uint8_t masked(std::uint32_t pixel, std::uint32_t mask) {
    // An absent channel must leave here: a zero mask would shift by 32 and then divide by zero.
    if (!mask) return 0;
    const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    const std::uint32_t top = mask >> std::countr_zero(mask);
    // Adding half of the top value rounds to nearest: mask 0xf800 has a top of 31, so a value of
    // 16 gives (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

// The four colours of a BC1 colour block; `three` keeps the third and fourth for the 3-colour mode
// (the fourth transparent black).
void bc1_palette(const unsigned char* block, bool allow_three, unsigned char (&out)[4][4]) {
    const std::uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    auto expand = [](std::uint32_t c, unsigned char* rgba) {
        const std::uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
        // The high bits are repeated in the low ones so that the full range is reached: 31 becomes
        // 248 | 7 = 255.
        rgba[0] = static_cast<unsigned char>(r << 3 | r >> 2);
        rgba[1] = static_cast<unsigned char>(g << 2 | g >> 4);
        rgba[2] = static_cast<unsigned char>(b << 3 | b >> 2);
        rgba[3] = 255;
    };
    expand(c0, out[0]);
    expand(c1, out[1]);
    // The order of the two stored colours selects the mode. BC2 and BC3 blocks pass false and get
    // four colours whatever the order.
    const bool four = c0 > c1 || !allow_three;
    for (int i = 0; i < 3; ++i) {
        // From 255 and 0, four-colour mode gives 170 and 85; three-colour mode gives 127 and 0.
        out[2][i] = static_cast<unsigned char>(four ? (2 * out[0][i] + out[1][i] + 1) / 3 : (out[0][i] + out[1][i]) / 2);
        out[3][i] = static_cast<unsigned char>(four ? (out[0][i] + 2 * out[1][i] + 1) / 3 : 0);
    }
    out[2][3] = 255;
    out[3][3] = four ? 255 : 0;
}

// The 16 alphas of a block: explicit 4-bit ones (BC2) or interpolated ones (BC3).
void block_alphas(const unsigned char* block, DdsKind kind, unsigned char (&alpha)[16]) {
    if (kind == DdsKind::Bc2) {
        // Two alphas a byte, the low half first; times 17 maps 0..15 exactly onto 0..255.
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<unsigned char>((block[i / 2] >> (i % 2 * 4) & 15) * 17);
        return;
    }
    const unsigned a0 = block[0], a1 = block[1];
    unsigned values[8] = {a0, a1};
    // With a0 above a1 there are six steps between them: 200 and 60 give 180 for index 2 and 80
    // for index 7. Otherwise there are four steps, and indices 6 and 7 mean 0 and 255.
    for (unsigned i = 2; i < 8; ++i)
        values[i] = a0 > a1 ? ((8 - i) * a0 + (i - 1) * a1 + 3) / 7 : i < 6 ? ((6 - i) * a0 + (i - 1) * a1 + 2) / 5 : i == 6 ? 0 : 255;
    std::uint64_t bits = 0;
    // Six bytes hold sixteen 3-bit indices, the first pixel in the lowest bits.
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t{block[2 + i]} << (8 * i);
    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<unsigned char>(values[bits >> (3 * i) & 7]);
}

Result<Image> dds_blocks(std::string_view bytes, const DdsLayout& layout) {
    // Partly used blocks are stored whole, so a width of 5 takes 2 blocks. The 64-bit sums keep
    // the + 3 from wrapping.
    const std::uint64_t across = (std::uint64_t{layout.size.width} + 3) / 4, down = (std::uint64_t{layout.size.height} + 3) / 4;
    const std::size_t block_bytes = layout.kind == DdsKind::Bc1 ? 8 : 16;
    // Dividing avoids a product that could overflow. The width must not be zero here; decode and
    // decode_covering refuse images without pixels beforehand.
    if ((bytes.size() - layout.data_at) / block_bytes / across < down) return fail_broken("DDS data too short");
    Image image{layout.size.width, layout.size.height, 4, std::string(std::size_t{layout.size.width} * layout.size.height * 4, '\0')};
    auto* out = reinterpret_cast<unsigned char*>(image.pixels.data());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + layout.data_at;
    for (std::uint64_t by = 0; by < down; ++by)
        for (std::uint64_t bx = 0; bx < across; ++bx) {
            const unsigned char* block = data + (by * across + bx) * block_bytes;
            unsigned char alpha[16];
            const unsigned char* colour_block = block;
            // BC2 and BC3 blocks put 8 bytes of alpha before the colours. For BC1 the alpha array
            // stays unset and is not read.
            if (layout.kind != DdsKind::Bc1) {
                block_alphas(block, layout.kind, alpha);
                colour_block = block + 8;
            }
            unsigned char palette[4][4];
            bc1_palette(colour_block, layout.kind == DdsKind::Bc1, palette);
            // After the two colours come sixteen 2-bit palette indices, row by row from the lowest
            // bits.
            const std::uint32_t indices = le32(std::string_view(reinterpret_cast<const char*>(colour_block), 8), 4);
            for (int i = 0; i < 16; ++i) {
                const std::uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Blocks on the right and bottom edges reach past the image, and writing those
                // pixels would spill into the next row or past the buffer.
                if (x >= layout.size.width || y >= layout.size.height) continue;
                unsigned char* pixel = out + (y * layout.size.width + x) * 4;
                const unsigned char* colour = palette[indices >> (2 * i) & 3];
                pixel[0] = colour[0], pixel[1] = colour[1], pixel[2] = colour[2];
                pixel[3] = layout.kind == DdsKind::Bc1 ? colour[3] : alpha[i];
            }
        }
    return image;
}

Result<Image> dds_masks(std::string_view bytes, const DdsLayout& layout) {
    const std::uint64_t pixel_bytes = layout.bits / 8, row = layout.size.width * pixel_bytes;
    if (row && (bytes.size() - layout.data_at) / row < layout.size.height) return fail_broken("DDS data too short");
    // The count must match the bytes pushed per pixel in the loop below.
    const std::uint8_t channels = layout.luminance ? (layout.masks[3] ? 2 : 1) : (layout.masks[3] ? 4 : 3);
    Image image{layout.size.width, layout.size.height, channels, {}};
    image.pixels.reserve(std::size_t{layout.size.width} * layout.size.height * channels);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + layout.data_at;
    const std::uint64_t count = std::uint64_t{layout.size.width} * layout.size.height;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t pixel = 0;
        for (std::uint64_t b = 0; b < pixel_bytes; ++b) pixel |= std::uint32_t{data[i * pixel_bytes + b]} << (8 * b);
        if (layout.luminance) {
            // Grey is read through the first mask alone.
            image.pixels.push_back(static_cast<char>(masked(pixel, layout.masks[0])));
        } else {
            for (int c = 0; c < 3; ++c) image.pixels.push_back(static_cast<char>(masked(pixel, layout.masks[c])));
        }
        if (layout.masks[3]) image.pixels.push_back(static_cast<char>(masked(pixel, layout.masks[3])));
    }
    return image;
}

}  // namespace

Result<Header> dds_header(std::string_view bytes) {
    auto layout = dds_layout(bytes);
    if (!layout) return std::unexpected(std::move(layout.error()));
    // Four bytes is the most either reader produces for a pixel, so the byte limit also covers
    // images that come out with fewer channels.
    return Header{layout->size, 4};
}

// Parses the header afresh, then picks the reader by kind; both readers check the data length
// before they allocate pixels.
Result<Image> dds_decode(std::string_view bytes) {
    auto layout = dds_layout(bytes);
    if (!layout) return std::unexpected(std::move(layout.error()));
    if (layout->kind == DdsKind::Masks) return dds_masks(bytes, *layout);
    return dds_blocks(bytes, *layout);
}

}  // namespace base::image::formats

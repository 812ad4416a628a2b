// The formats read beside stb's: each recognised by its signature, decoded to the pixels written,
// and refused cleanly when cut or damaged.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "base/image/image.hpp"
#include "format_samples.hpp"
#include "image_samples.hpp"

namespace {

using base::image::Image;
using image_samples::gradient;
namespace fs = format_samples;

// A file and the image it decodes to; no pixels where they are compared as RGB.
struct Case {
    const char* name;
    std::string bytes;
    Image expected;
};

// Each case goes through probe and decode, and both must give the size the file was written with,
// so a reader whose header and pixel paths disagree fails here.
TEST(ImageFormats, EachFormatDecodesToItsPixels) {
    const Image rgb = gradient(5, 3, 3), rgba = gradient(5, 3, 4), grey = gradient(5, 3, 1);
    // The icon's bitmap has 24-bit colour and no alpha of its own, so each pixel is expected
    // opaque except the one its mask clears. Pixel 7 of a 5-wide image is x 2, y 1, and its alpha
    // is byte 4 * 7 + 3 = 31.
    Image rgba_icon = rgba;
    for (std::size_t i = 3; i < rgba_icon.pixels.size(); i += 4) rgba_icon.pixels[i] = '\xff';
    rgba_icon.pixels[4 * 7 + 3] = '\0';  // pixel 7 masked
    Image halves{4, 4, 4, {}};
    // The explicit length of 4 matters: the literals hold NUL bytes, at which a plain conversion
    // to string would stop.
    for (int i = 0; i < 16; ++i)
        halves.pixels += i % 4 < 2 ? std::string("\xff\0\0\xff", 4) : std::string("\0\0\xff\xff", 4);
    std::vector<float> light;
    // The samples run from -0.1 (i = 0) to 1.15 (i = 44), so both clamps below are used. In
    // between the value is rounded: i = 22 gives 0.525, and 0.525 * 255 + 0.5 = 134.375 becomes
    // 134.
    for (int i = 0; i < 5 * 3 * 3; ++i) light.push_back(static_cast<float>(i) / 44.0f * 1.25f - 0.1f);
    Image exr{5, 3, 3, {}};
    for (float v : light)
        exr.pixels.push_back(static_cast<char>(v <= 0 ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255 + 0.5f)));
    // The bitmap icon lists a 2 x 2 picture before the 5 x 3 one, so taking simply the first entry
    // would fail the size check.
    const Case cases[] = {
        {"tiff rgb", fs::tiff_of(rgb), Image{5, 3, 4, {}}},
        {"tiff grey 16-bit", fs::tiff_of(grey, 16), Image{5, 3, 4, {}}},
        {"qoi rgb", fs::qoi_of(rgb), rgb},
        {"qoi rgba", fs::qoi_of(rgba), rgba},
        {"farbfeld", fs::farbfeld_of(rgba), rgba},
        {"ico bitmap", fs::ico_of({fs::icon_bitmap_of(gradient(2, 2, 3), {}), fs::icon_bitmap_of(rgb, {7})}),
         rgba_icon},
        {"ico png", fs::ico_of({{5, 3, 32, *base::image::encode_png(rgba)}}), rgba},
        {"dds bgra", fs::dds_bgra_of(rgba), rgba},
        {"dds dxt1", fs::dds_dxt1_halves(), halves},
        {"exr", fs::exr_of(5, 3, light), exr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = base::image::probe(c.bytes);
        ASSERT_TRUE(size.has_value()) << size.error().display_chain();
        EXPECT_EQ(size->width, c.expected.width);
        EXPECT_EQ(size->height, c.expected.height);
        auto image = base::image::decode(c.bytes);
        ASSERT_TRUE(image.has_value()) << image.error().display_chain();
        EXPECT_EQ(image->width, c.expected.width);
        EXPECT_EQ(image->height, c.expected.height);
        if (c.expected.pixels.empty()) {
            // TIFF through libtiff's RGBA interface: the source as RGB, opaque.
            const Image& source = std::string_view(c.name).find("grey") != std::string_view::npos ? grey : rgb;
            EXPECT_EQ(base::image::to_rgb(*image).pixels, base::image::to_rgb(source).pixels);
        } else {
            EXPECT_EQ(image->channels, c.expected.channels);
            EXPECT_EQ(image->pixels, c.expected.pixels);
        }
    }
}

TEST(ImageFormats, CutDamagedAndForeignFilesFailCleanly) {
    const Image rgba = gradient(6, 4, 4);
    const std::string files[] = {fs::tiff_of(gradient(6, 4, 3)),
                                 fs::farbfeld_of(rgba),
                                 fs::dds_bgra_of(rgba),
                                 fs::dds_dxt1_halves(),
                                 fs::exr_of(6, 4, std::vector<float>(72, 0.5f)),
                                 fs::ico_of({fs::icon_bitmap_of(gradient(6, 4, 3), {})})};
    for (const auto& bytes : files) {
        // The cuts fall inside the signature, halfway, and one byte before the end; the last
        // catches a decoder that fills in missing data instead of failing.
        for (std::size_t keep : {std::size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
            auto r = base::image::decode(bytes.substr(0, keep));
            EXPECT_FALSE(r.has_value()) << keep << " of " << bytes.size() << " bytes of " << bytes.substr(0, 4);
        }
    }
    // The box length is consistent, 4 + 8 + 16 = 28 = 0x1c, so the refusal is about the format and
    // not about a broken box.
    const std::string avif = std::string("\0\0\0\x1c", 4) + "ftypavif" + std::string(16, '\0');
    auto r = base::image::decode(avif);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unrecognised image data");
    // A header promising more than the pixel memory allowed is refused before decoding.
    std::string huge = "farbfeld";
    fs::put_be32(huge, 30000);
    fs::put_be32(huge, 30000);
    // With the pixel count uncapped, only the memory limit can refuse this: 900 million pixels
    // pass 512 MiB even at one byte each.
    auto capped = base::image::decode(huge, {.max_pixels = UINT64_MAX, .max_pixel_bytes = 512u << 20});
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().message(), "image too large: 30000x30000");
    // Within the limits, a header whose bytes cannot hold its pixels is refused before decoding too.
    auto cut = base::image::decode(huge, {.max_pixels = UINT64_MAX});
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().display_chain(), "image data too short for 30000x30000");
}

// The highest resident size of the process so far, in bytes.
std::uint64_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark, so memory freed again still
    // counts.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Overwrites four bytes in place, high byte first, where put_be32 would append; they must already
// exist. 60000 becomes 00 00 EA 60.
void put_be32_at(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Headers of every format that promise a huge picture over a few bytes (or over a small real
// file): each is refused before its pixels are decoded, under the default limits and under the
// thumbnails' (no pixel count cap, 512 MiB of pixel memory), and decoding them all at once leaves
// the process's memory as it was.
TEST(ImageFormats, HeaderBombsOfEveryFormatAreRefusedBeforeDecoding) {
    using namespace std::string_literals;
    struct Bomb {
        const char* format;
        std::string bytes;
        // Width and height as the error messages print them, compared as text.
        std::string size;
    };
    std::vector<Bomb> bombs;
    // A frame header with no scan after it; 0x2AF8 is 11000. The s suffix on these literals keeps
    // their NUL bytes.
    bombs.push_back({"jpeg", "\xFF\xD8\xFF\xC0\x00\x0B\x08\x2A\xF8\x2A\xF8\x01\x01\x11\x00\xFF\xD9"s, "11000x11000"});
    std::string png = *base::image::encode_png(gradient(4, 4, 3));
    // The width follows the 8-byte signature and the chunk's length and type, 8 + 4 + 4 = 16, and
    // the height comes next.
    put_be32_at(png, 16, 60000);
    put_be32_at(png, 20, 60000);
    bombs.push_back({"png", png, "60000x60000"});
    // Sizes here are 16-bit little-endian, 60 EA for 60000, and both the screen and the frame
    // carry them.
    bombs.push_back({"gif",
                     "GIF89a\x60\xEA\x60\xEA\x00\x00\x00,\x00\x00\x00\x00\x60\xEA\x60\xEA\x00\x02\x02\x44\x01\x00;"s,
                     "60000x60000"});
    std::string bmp = image_samples::bmp_of(gradient(4, 4, 3));
    bmp.replace(18, 8, "\x60\xEA\x00\x00\x60\xEA\x00\x00"s);
    bombs.push_back({"bmp", bmp, "60000x60000"});
    std::string qoi = fs::qoi_of(gradient(4, 4, 3));
    put_be32_at(qoi, 4, 60000);
    put_be32_at(qoi, 8, 60000);
    bombs.push_back({"qoi", qoi, "60000x60000"});
    std::string dds = fs::dds_bgra_of(gradient(4, 4, 4));
    // DDS stores the height before the width; as both are 60000 the order does not show.
    dds.replace(12, 8, "\x60\xEA\x00\x00\x60\xEA\x00\x00"s);
    bombs.push_back({"dds", dds, "60000x60000"});
    std::string webp = image_samples::webp_of(gradient(16, 16, 3));
    // The sides of a lossy WebP frame have 14 bits each, so 0x3FFF = 16383 is the largest promise
    // it can make.
    webp.replace(26, 4, "\xFF\x3F\xFF\x3F"s);
    bombs.push_back({"webp", webp, "16383x16383"});
    std::string tiff = "II*\0\x08\0\0\0"s;
    // Each row is tag, type and value. The pixel data is said to start at 122, right after the
    // directory: 8 for the header, 2 for the entry count, 9 * 12 for the entries and 4 for the
    // next-directory offset. Adding a row moves that offset.
    const std::uint32_t tags[][3] = {{256, 4, 60000}, {257, 4, 60000}, {258, 3, 8},     {259, 3, 1}, {262, 3, 1},
                                     {273, 4, 122},   {277, 3, 1},     {278, 4, 60000}, {279, 4, 1}};
    fs::put_le16(tiff, 9);
    for (const auto& tag : tags) {
        fs::put_le16(tiff, tag[0]);
        fs::put_le16(tiff, tag[1]);
        fs::put_le32(tiff, 1);
        // Type 3 values are 16 bits wide, but in little-endian order the low half comes first, so
        // a 32-bit write serves both types.
        fs::put_le32(tiff, tag[2]);
    }
    fs::put_le32(tiff, 0);
    tiff += '\x7f';
    bombs.push_back({"tiff", tiff, "60000x60000"});
    std::string exr = fs::exr_of(2, 2, std::vector<float>(2 * 2 * 3, 0.5f));
    const std::size_t window = exr.find("dataWindow"s + '\0' + "box2i" + '\0');
    ASSERT_NE(window, std::string::npos);
    // The name and type with their NULs take 17 bytes and the attribute's length 4, so the box
    // starts at 21; its maximum x and y lie 8 and 12 bytes in.
    for (std::size_t at : {window + 21 + 8, window + 21 + 12}) {
        std::string edge;
        // The window's maximum is inclusive and its minimum stays 0, so 59999 means 60000 pixels.
        fs::put_le32(edge, 59999);
        exr.replace(at, 4, edge);
    }
    bombs.push_back({"exr", exr, "60000x60000"});
    const std::string icon_png = png;
    // The directory entry gives 0 for both sides, so the expected size can only come from the PNG
    // inside.
    bombs.push_back({"ico", fs::ico_of({{0, 0, 32, icon_png}}), "60000x60000"});

    // Taken after the files are built, so that making them is not counted. The peak cannot fall,
    // so the subtraction at the end does not wrap.
    const std::uint64_t before = peak_resident_bytes();
    const base::image::DecodeLimits thumbnails{.max_pixels = UINT64_MAX, .max_pixel_bytes = 512u << 20};
    for (const auto& bomb : bombs) {
        for (const auto& limits : {base::image::DecodeLimits{}, thumbnails}) {
            auto r = base::image::decode(bomb.bytes, limits);
            ASSERT_FALSE(r.has_value()) << bomb.format;
            const std::string text = r.error().display_chain();
            // Either refusal will do, since which check stops a file depends on its format and the
            // limits in force.
            EXPECT_TRUE(text == "image too large: " + bomb.size || text == "image data too short for " + bomb.size)
                << bomb.format << ": " << text;
            // libjpeg-turbo reads the JPEG header itself and may refuse it first.
            auto covering = base::image::decode_covering(
                bomb.bytes, [](base::image::Size) { return base::image::Size{1, 1}; }, limits);
            ASSERT_FALSE(covering.has_value()) << bomb.format;
            if (bomb.format != std::string("jpeg")) {
                EXPECT_EQ(covering.error().display_chain(), text) << bomb.format;
            }
        }
    }
    // One 60000 x 60000 picture needs 3.6 GB even at a single channel, so decoding any of those
    // would pass this bound by far.
    EXPECT_LT(peak_resident_bytes() - before, 64u << 20);
}

TEST(ImageFormats, ToRgbSpreadsGreyAndDropsAlpha) {
    Image grey{2, 1, 1, "\x10\x20"};
    // The grey pixel with alpha 0 must still come out as 0x10 three times: alpha is dropped, not
    // blended in.
    Image grey_alpha{2, 1, 2, std::string("\x10\x00\x20\xff", 4)};
    Image rgba{2, 1, 4, std::string("\x01\x02\x03\x00\x04\x05\x06\xff", 8)};
    EXPECT_EQ(base::image::to_rgb(grey).pixels, "\x10\x10\x10\x20\x20\x20");
    EXPECT_EQ(base::image::to_rgb(grey_alpha).pixels, "\x10\x10\x10\x20\x20\x20");
    // The transparent pixel keeps the colour it stores.
    auto rgb = base::image::to_rgb(rgba);
    EXPECT_EQ(rgb.channels, 3);
    EXPECT_EQ(rgb.pixels, "\x01\x02\x03\x04\x05\x06");
}

}  // namespace

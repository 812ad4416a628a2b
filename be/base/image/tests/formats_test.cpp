// The formats read beside stb's: each recognised by its signature, decoded to the pixels written,
// and refused cleanly when cut or damaged.

#include <gtest/gtest.h>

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

TEST(ImageFormats, EachFormatDecodesToItsPixels) {
    const Image rgb = gradient(5, 3, 3), rgba = gradient(5, 3, 4), grey = gradient(5, 3, 1);
    Image rgba_icon = rgba;
    for (std::size_t i = 3; i < rgba_icon.pixels.size(); i += 4) rgba_icon.pixels[i] = '\xff';
    rgba_icon.pixels[4 * 7 + 3] = '\0';  // pixel 7 masked
    Image halves{4, 4, 4, {}};
    for (int i = 0; i < 16; ++i) halves.pixels += i % 4 < 2 ? std::string("\xff\0\0\xff", 4) : std::string("\0\0\xff\xff", 4);
    std::vector<float> light;
    for (int i = 0; i < 5 * 3 * 3; ++i) light.push_back(static_cast<float>(i) / 44.0f * 1.25f - 0.1f);
    Image exr{5, 3, 3, {}};
    for (float v : light) exr.pixels.push_back(static_cast<char>(v <= 0 ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255 + 0.5f)));
    const Case cases[] = {
        {"tiff rgb", fs::tiff_of(rgb), Image{5, 3, 4, {}}},
        {"tiff grey 16-bit", fs::tiff_of(grey, 16), Image{5, 3, 4, {}}},
        {"qoi rgb", fs::qoi_of(rgb), rgb},
        {"qoi rgba", fs::qoi_of(rgba), rgba},
        {"farbfeld", fs::farbfeld_of(rgba), rgba},
        {"ico bitmap", fs::ico_of({fs::icon_bitmap_of(gradient(2, 2, 3), {}),
                                   fs::icon_bitmap_of(rgb, {7})}),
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
    const std::string files[] = {fs::tiff_of(gradient(6, 4, 3)), fs::farbfeld_of(rgba), fs::dds_bgra_of(rgba),
                                 fs::dds_dxt1_halves(), fs::exr_of(6, 4, std::vector<float>(72, 0.5f)),
                                 fs::ico_of({fs::icon_bitmap_of(gradient(6, 4, 3), {})})};
    for (const auto& bytes : files) {
        for (std::size_t keep : {std::size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
            auto r = base::image::decode(bytes.substr(0, keep));
            EXPECT_FALSE(r.has_value()) << keep << " of " << bytes.size() << " bytes of " << bytes.substr(0, 4);
        }
    }
    const std::string avif = std::string("\0\0\0\x1c", 4) + "ftypavif" + std::string(16, '\0');
    auto r = base::image::decode(avif);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unrecognised image data");
    // A header promising more than the pixel memory allowed is refused before decoding.
    std::string huge = "farbfeld";
    fs::put_be32(huge, 30000);
    fs::put_be32(huge, 30000);
    auto capped = base::image::decode(huge, {.max_pixels = UINT64_MAX, .max_pixel_bytes = 512u << 20});
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().message(), "image too large: 30000x30000");
    auto cut = base::image::decode(huge, {.max_pixels = UINT64_MAX});
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().display_chain(), "cannot decode image: farbfeld data too short");
}

TEST(ImageFormats, ToRgbSpreadsGreyAndDropsAlpha) {
    Image grey{2, 1, 1, "\x10\x20"};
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

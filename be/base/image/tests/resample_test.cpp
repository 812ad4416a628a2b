// The Lanczos3 resampler against values worked out in double precision from the filter's
// definition (weights lanczos3((k + 0.5 - c) / s) over the source pixels k around each centre
// c = (i + 0.5) * scale, s the scale when shrinking, renormalised, clamped to 0..255), and the
// WebP encoder.

#include <webp/decode.h>

#include <gtest/gtest.h>

#include "base/image/image.hpp"
#include "image_samples.hpp"

namespace {

using base::image::Image;

Image grey_rgb(std::uint32_t w, std::uint32_t h, const std::vector<int>& values) {
    Image image{w, h, 3, {}};
    for (int v : values) image.pixels.append(3, static_cast<char>(v));
    return image;
}

void expect_near(const Image& image, const std::vector<int>& expected) {
    ASSERT_EQ(image.pixels.size(), expected.size() * 3);
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<unsigned char>(image.pixels[i * 3 + c]), expected[i], 1) << "pixel " << i;
}

TEST(Lanczos3, MatchesTheReferenceWithinOneLevel) {
    const std::vector<int> step = {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    struct Case {
        Image source;
        base::image::Size target;
        std::vector<int> expected;
    };
    std::vector<int> dot8(64, 0), dot9(81, 0);
    dot8[3 * 8 + 3] = 255;
    dot9[4 * 9 + 4] = 255;
    const Case cases[] = {
        // A step edge rings on both sides: -4.51, 14.54, 240.46, 259.51.
        {grey_rgb(12, 1, step), {4, 1}, {0, 15, 240, 255}},
        {grey_rgb(12, 1, step), {5, 1}, {5, 0, 128, 255, 250}},
        {grey_rgb(1, 12, step), {1, 4}, {0, 15, 240, 255}},
        // A single bright pixel, through both passes.
        {grey_rgb(8, 8, dot8), {3, 3}, {2, 7, 0, 7, 30, 0, 0, 0, 1}},
        {grey_rgb(9, 9, dot9), {3, 3}, {0, 0, 0, 0, 27, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto out = base::image::resize_lanczos3(c.source, c.target);
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_EQ(out->width, c.target.width);
        EXPECT_EQ(out->height, c.target.height);
        expect_near(*out, c.expected);
    }
    // Flat stays flat, also at the edges.
    Image flat{40, 30, 3, std::string(40 * 30 * 3, '\x64')};
    auto out = base::image::resize_lanczos3(flat, {7, 5});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->pixels, std::string(7 * 5 * 3, '\x64'));
}

TEST(Lanczos3, BadBuffersAndTargetsFail) {
    auto short_buffer = base::image::resize_lanczos3(Image{4, 4, 3, "abc"}, {2, 2});
    ASSERT_FALSE(short_buffer.has_value());
    EXPECT_EQ(short_buffer.error().message(), "pixel buffer of 3 bytes does not fit 4x4 RGB");
    auto empty = base::image::resize_lanczos3(Image{4, 4, 3, std::string(48, '\0')}, {0, 2});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "empty target size 0x2");
}

TEST(WebpEncoding, LossyRgbWithoutAlpha) {
    const Image rgb = image_samples::gradient(64, 48, 3);
    auto webp = base::image::encode_webp(rgb, 80);
    ASSERT_TRUE(webp.has_value()) << webp.error().message();
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(reinterpret_cast<const uint8_t*>(webp->data()), webp->size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.width, 64);
    EXPECT_EQ(features.height, 48);
    EXPECT_FALSE(features.has_alpha);
    EXPECT_EQ(features.format, 1);  // lossy
    auto wide = base::image::encode_webp(Image{16384, 1, 3, std::string(16384 * 3, '\0')}, 80);
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error().message(), "libwebp refused the picture: bad picture dimension");
}

}  // namespace

/*
 * Checks JPEG decoding and encoding, the scaled-down covering decode, and the area-averaging
 * resize, on pictures built in memory. The helpers make flat or slowly changing pictures whose
 * pixels are known beforehand. JPEG loses detail, so its results are compared through a largest
 * allowed difference per sample, while the resize results must match byte for byte. Refused input
 * is checked mainly by its exact error message, which makes those texts part of what the tests
 * fix.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

#include "base/image/image.hpp"
#include "image_samples.hpp"

namespace jpeg_area_test {

using base::image::Image;
using base::image::Size;
using image_samples::gradient;

// The largest difference of two equally sized buffers, sample by sample.
int max_difference(const std::string& a, const std::string& b) {
    // Only the shared length is compared, so a shorter buffer can still give 0; the size needs its
    // own check. The casts come before the subtraction because a signed char would turn 0x80 and
    // 0x7F into a difference of 255 instead of 1.
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    return most;
}

// Takes the first `channels` bytes of `colour`, so one four-byte colour serves every layout;
// `colour` must hold at least that many.
Image flat(std::uint32_t w, std::uint32_t h, std::uint8_t channels, std::string_view colour) {
    Image image{w, h, channels, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.pixels.append(colour.substr(0, channels));
    return image;
}

// Colours that change slowly across the image, as photographs mostly do.
Image smooth(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
    Image image{w, h, channels, {}};
    // With up to three channels a sample stays below 20 + 150 + 60 + 20 = 250, so the narrowing to
    // a byte does not wrap.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint8_t c = 0; c < channels; ++c)
                image.pixels.push_back(static_cast<char>(20 + x * 150 / w + y * 60 / h + c * 10));
    return image;
}

// A JPEG decodes close to the image it was made of, grey staying grey, under the limits.
TEST(JpegDecode, IsCloseToItsSourceUnderTheLimits) {
    for (std::uint8_t channels : {1, 3}) {
        // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only
        // partly covered by the picture.
        const Image image = smooth(67, 45, channels);
        auto decoded = base::image::decode(*base::image::encode_jpeg(image, 95));
        ASSERT_TRUE(decoded) << decoded.error().display_chain();
        EXPECT_EQ(decoded->width, 67u);
        EXPECT_EQ(decoded->height, 45u);
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_LE(max_difference(decoded->pixels, image.pixels), 6) << int(channels);
        // The picture has 67 * 45 = 3015 pixels; a limit of 3014 is the largest that must still
        // refuse it.
        auto refused = base::image::decode(*base::image::encode_jpeg(image, 95), {.max_pixels = 67 * 45 - 1});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "image too large: 67x45");
    }
    EXPECT_FALSE(base::image::decode(std::string("\xFF\xD8\xFF", 3)));
}

// A CMYK file stores its inks inverted; it decodes to RGB as each stored ink scaled by black's.
TEST(JpegDecode, InksGiveRgb) {
    const std::uint32_t w = 24, h = 16;
    std::string inks;
    for (std::uint32_t i = 0; i < w * h; ++i) inks += std::string{'\xF0', '\x80', '\x30', '\xC0'};
    tjhandle handle = tjInitCompress();
    ASSERT_NE(handle, nullptr);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With `out` null the library allocates the buffer, which tjFree must release after the copy
    // into `jpeg`. Quality 100 without chroma subsampling keeps the stored inks close to those
    // given.
    ASSERT_EQ(tjCompress2(handle, reinterpret_cast<const unsigned char*>(inks.data()), w, 0, h, TJPF_CMYK, &out,
                          &size, TJSAMP_444, 100, 0),
              0);
    const std::string jpeg(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    auto decoded = base::image::decode(jpeg);
    ASSERT_TRUE(decoded) << decoded.error().display_chain();
    ASSERT_EQ(decoded->channels, 3);
    // max_difference ignores surplus bytes, so the length is settled first.
    ASSERT_EQ(decoded->pixels.size(), std::size_t{w} * h * 3);
    // 0xF0 * 0xC0 / 255, 0x80 * 0xC0 / 255, 0x30 * 0xC0 / 255.
    std::string expected;
    // The products are cut to whole numbers: 240 * 192 / 255 = 180.7 gives 0xB4, 96.4 gives 0x60
    // and 36.1 gives 0x24. The tolerance below takes up this rounding as well as the codec's loss.
    for (std::uint32_t i = 0; i < w * h; ++i) expected += std::string{'\xB4', '\x60', '\x24'};
    EXPECT_LE(max_difference(decoded->pixels, expected), 3);
}

TEST(JpegEncoding, RoundTripIsCloseAndGreyStaysGrey) {
    for (std::uint8_t channels : {1, 3}) {
        const Image image = smooth(64, 48, channels);
        auto jpeg = base::image::encode_jpeg(image);
        ASSERT_TRUE(jpeg) << jpeg.error().display_chain();
        EXPECT_TRUE(jpeg->starts_with("\xFF\xD8\xFF"));
        auto back = base::image::decode(*jpeg);
        ASSERT_TRUE(back) << back.error().display_chain();
        EXPECT_EQ(back->width, 64u);
        EXPECT_EQ(back->height, 48u);
        EXPECT_EQ(back->channels, channels);
        // No quality was passed, so the encoder's default applies and the bound is wider than the
        // 6 used at quality 95.
        EXPECT_LE(max_difference(back->pixels, image.pixels), 8) << int(channels);
    }
    // A higher quality keeps more.
    const Image image = gradient(64, 48, 3);
    EXPECT_LT(base::image::encode_jpeg(image, 30)->size(), base::image::encode_jpeg(image, 95)->size());
    // Two and four channels are refused, and so is a buffer of 5 bytes where 8 * 8 * 3 = 192 are
    // needed; all three share one message.
    for (const Image& bad : {gradient(8, 8, 4), gradient(8, 8, 2), Image{8, 8, 3, "short"}}) {
        auto refused = base::image::encode_jpeg(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "cannot encode jpeg");
    }
}

// A box chosen whatever the source's size.
base::image::CoverFor fixed(Size box) {
    // The box is captured by value, so the returned function stays valid after this call ends.
    return [box](Size) { return box; };
}

TEST(JpegDecoding, ScaledDownByTheCodecWhileTheBoxIsCovered) {
    const auto jpeg = *base::image::encode_jpeg(flat(4000, 3000, 3, "\x20\x80\xE0"));
    // The smallest decode here is an eighth, 500x375, even for a 1x1 box. A width of 501 is one
    // too many for it and moves to a quarter, 1000x750. A width of 3600 exceeds even seven eighths
    // (3500), so the whole size is needed although the height is only 10.
    struct Case {
        Size cover;
        Size decoded;
    } cases[] = {
        {{400, 300}, {500, 375}},     {{500, 375}, {500, 375}}, {{501, 300}, {1000, 750}},
        {{4000, 3000}, {4000, 3000}}, {{1, 1}, {500, 375}},     {{3600, 10}, {4000, 3000}},
    };
    for (const auto& c : cases) {
        auto image = base::image::decode_covering(jpeg, fixed(c.cover));
        ASSERT_TRUE(image) << image.error().display_chain();
        EXPECT_EQ(image->width, c.decoded.width) << c.cover.width << "x" << c.cover.height;
        EXPECT_EQ(image->height, c.decoded.height) << c.cover.width << "x" << c.cover.height;
        EXPECT_EQ(image->channels, 3);
        // The source is one flat colour, so the first pixel stands for the rest.
        EXPECT_LE(max_difference(image->pixels.substr(0, 3), "\x20\x80\xE0"), 3);
    }
    // Other formats decode whole.
    const auto png = *base::image::encode_png(gradient(40, 20, 3));
    Size seen;
    // The callback records the size it is given and then asks for a quarter of it, which shows
    // that the PNG's true size is passed in and the box does not shrink the result.
    auto whole = base::image::decode_covering(png, [&](Size source) { return seen = source, Size{10, 5}; });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 40u);
    EXPECT_EQ(seen.width, 40u);
    EXPECT_EQ(seen.height, 20u);
}

TEST(JpegDecoding, LimitsAndDamage) {
    const auto jpeg = *base::image::encode_jpeg(gradient(300, 200, 3));
    // The limit counts the source's 60000 pixels, not the few that a 10x10 box would need.
    auto refused = base::image::decode_covering(jpeg, fixed({10, 10}), {.max_pixels = 300 * 200 - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "image too large: 300x200");
    // Forty bytes cannot hold even one 64-entry quantisation table, so the cut falls within the
    // headers.
    auto cut = base::image::decode_covering(jpeg.substr(0, 40), fixed({10, 10}));
    EXPECT_FALSE(cut);
}

TEST(AreaAverage, MeansOfTheCoveredArea) {
    // Two columns of 0 and 200 shrunk to one: their mean; three rows to two: 2/3 and 1/3 shares.
    Image stripes{2, 3, 1, std::string("\x00\xC8\x00\xC8\x00\xC8", 6)};
    auto one = base::image::resize_area(stripes, {1, 1});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixels, std::string(1, '\x64'));
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // string.
    Image rows{1, 3, 1, std::string("\x00\x60\xF0", 3)};
    auto two = base::image::resize_area(rows, {1, 2});
    ASSERT_TRUE(two);
    // (0·1 + 96·0.5) / 1.5 = 32 and (96·0.5 + 240·1) / 1.5 = 192.
    EXPECT_EQ(two->pixels, std::string("\x20\xC0", 2));
    // A flat colour stays that colour in every channel layout and size.
    for (std::uint8_t channels : {1, 2, 3, 4}) {
        // 997 and 601 are primes, so most targets split source pixels between neighbours. Exact
        // equality then requires the weights to add up without rounding drift, even when 1x1
        // averages all 599197 pixels.
        const Image image = flat(997, 601, channels, "\x11\x22\x33\x44");
        for (Size target : {Size{400, 241}, Size{1, 1}, Size{997, 601}, Size{13, 600}}) {
            auto out = base::image::resize_area(image, target);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->width, target.width);
            EXPECT_EQ(out->height, target.height);
            EXPECT_EQ(out->channels, channels);
            EXPECT_EQ(out->pixels, flat(target.width, target.height, channels, "\x11\x22\x33\x44").pixels);
        }
    }
    // The same size gives the same pixels.
    const Image g = gradient(31, 17, 3);
    EXPECT_EQ(base::image::resize_area(g, {31, 17})->pixels, g.pixels);
    EXPECT_EQ(base::image::resize_area(g, {0, 4}).error().message(), "empty target size 0x4");
    // One byte is given where 4 * 4 * 3 = 48 are needed.
    EXPECT_EQ(base::image::resize_area(Image{4, 4, 3, "x"}, {2, 2}).error().message(),
              "pixel buffer of 1 bytes does not fit 4x4 with 3 channels");
}

}  // namespace jpeg_area_test

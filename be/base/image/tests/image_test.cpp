#include "base/image/image.hpp"

#include <gtest/gtest.h>

#include "image_samples.hpp"

namespace {

using base::image::Image;
using image_samples::bmp_of;
using image_samples::gradient;
using image_samples::jpeg_of;
using image_samples::webp_of;

TEST(Image, PngRoundTripKeepsPixels) {
    for (std::uint8_t channels : {1, 2, 3, 4}) {
        auto image = gradient(37, 11, channels);
        auto png = base::image::encode_png(image);
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->substr(1, 3), "PNG");
        auto back = base::image::decode(*png);
        ASSERT_TRUE(back.has_value()) << back.error().display_chain();
        EXPECT_EQ(back->width, 37u);
        EXPECT_EQ(back->height, 11u);
        EXPECT_EQ(back->channels, channels);
        EXPECT_EQ(back->pixels, image.pixels);
    }
    // Noise does not compress: its PNG is larger than the encoder's first guess.
    Image noise{300, 300, 3, std::string(300 * 300 * 3, '\0')};
    std::uint32_t state = 1;
    for (auto& c : noise.pixels) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    auto png = base::image::encode_png(noise);
    ASSERT_TRUE(png.has_value());
    EXPECT_GT(png->size(), noise.pixels.size() / 8 + 64 * 1024);
    auto back = base::image::decode(*png);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pixels, noise.pixels);
}

TEST(Image, FormatsRecognisedByContent) {
    auto image = gradient(20, 10, 3);
    for (const auto& bytes : {jpeg_of(image), bmp_of(image), webp_of(image), image_samples::hdr_of(20, 10)}) {
        auto size = base::image::probe(bytes);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, 20u);
        auto decoded = base::image::decode(bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().display_chain();
        EXPECT_EQ(decoded->width, 20u);
        EXPECT_EQ(decoded->height, 10u);
        EXPECT_EQ(decoded->pixels.size(), 20u * 10u * decoded->channels);
        EXPECT_TRUE(base::image::encode_png(*decoded).has_value());
    }
}

// `hdr` with the empty line that ends its header made a line of a NUL and one more byte.
std::string header_ended_by_a_nul_line(std::string hdr) {
    const std::size_t end = hdr.find("\n\n-Y");
    return hdr.replace(end, 2, std::string("\n\0\x01\n", 4));
}

TEST(Image, BadInputFailsCleanly) {
    auto png = *base::image::encode_png(gradient(64, 64, 3));
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "unrecognised image data"},
        {"just some text, no image", "unrecognised image data"},
        {"RIFF\x10\0\0\0WEBPVP8 junk", "unrecognised image data"},
        {png.substr(0, png.size() / 2), "cannot decode image"},
        // A size that is no number reads as zero: nothing to decode.
        {"P6\n2 q\n255\n" + std::string(12, '\xff'), "cannot decode image"},
        {"P5\n0 3\n255\n" + std::string(3, '\x7f'), "cannot decode image"},
        // Past what the decoder's int holds.
        {"P6 2222222222222 2 255\n" + std::string(12, '\xff'), "cannot decode image"},
        // Cut inside its runs: the zeros read past the end are runs of no pixels.
        {image_samples::hdr_of(16, 4).substr(0, 140), "cannot decode image"},
        // The same, its header ended by a line that begins with a NUL, which the decoder reads
        // as an empty line.
        {header_ended_by_a_nul_line(image_samples::hdr_of(16, 4).substr(0, 140)), "cannot decode image"},
    };
    for (const auto& c : cases) {
        auto r = base::image::decode(c.bytes);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.message);
    }
    auto capped = base::image::decode(png, {.max_pixels = 64 * 63});
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().message(), "image too large: 64x64");
    EXPECT_TRUE(base::image::decode(png, {.max_pixels = 64 * 64}).has_value());
    EXPECT_FALSE(base::image::encode_png(Image{2, 2, 3, "short"}).has_value());
}

// Headers that promise a large picture over a few bytes: refused before any pixel is made, while
// real images of every format (flat ones too, which compress best) pass.
TEST(Image, PromisesBeyondTheBytesAreRefused) {
    using namespace std::string_literals;
    const std::string jpeg_header = "\xFF\xD8\xFF\xC0\x00\x0B\x08\x1F\x40\x1F\x40\x01\x01\x11\x00\xFF\xD9"s;
    const std::string pnm_header = "P5\n8000 8000\n255\n\x01\x02"s;
    ASSERT_EQ(jpeg_header.size(), 17u);
    ASSERT_EQ(pnm_header.size(), 19u);
    const base::image::DecodeLimits strict{.max_pixels = UINT64_MAX};
    for (const auto& bytes : {jpeg_header, pnm_header}) {
        auto r = base::image::decode(bytes, strict);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "image data too short for 8000x8000");
    }
    Image flat{2000, 2000, 3, std::string(2000 * 2000 * 3, '\x40')};
    for (const auto& bytes : {*base::image::encode_png(flat), jpeg_of(flat), bmp_of(gradient(300, 200, 3)),
                              webp_of(flat), jpeg_of(gradient(40, 30, 3))}) {
        auto r = base::image::decode(bytes, strict);
        EXPECT_TRUE(r.has_value()) << r.error().display_chain();
    }
    EXPECT_FALSE(base::image::most_pixels(webp_of(flat)).has_value());
}

TEST(Image, HuffmanTableOfMoreThan256CodesIsRefused) {
    // 16 code counts of 32: 512 codes, which stb's decoder would write past its table.
    std::string jpeg = jpeg_of(gradient(16, 16, 3));
    const std::size_t dht = jpeg.find("\xFF\xC4");
    ASSERT_NE(dht, std::string::npos);
    jpeg.replace(dht + 5, 16, std::string(16, '\x20'));
    const char* refusal = "cannot decode image: Huffman table holds more than 256 codes";
    // The decoder also takes a file whose marker before the start is padded with fill bytes.
    for (const std::string& bytes : {jpeg, "\xFF\xFF" + jpeg}) {
        auto decoded = base::image::decode(bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().display_chain(), refusal);
        auto probed = base::image::probe(bytes);
        ASSERT_FALSE(probed.has_value());
        EXPECT_EQ(probed.error().display_chain(), refusal);
    }
}

TEST(Image, AScanWithAnUndefinedHuffmanTableIsRefused) {
    // The second component of the scan names DC and AC tables of slot 2, which no DHT segment
    // defines: stb's decoder would read tables from memory it never set.
    std::string jpeg = jpeg_of(gradient(16, 16, 3));
    const std::size_t sos = jpeg.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    ASSERT_EQ(jpeg[sos + 4], '\x03');
    jpeg[sos + 8] = '\x22';
    const char* refusal = "cannot decode image: scan decodes with an undefined Huffman table";
    auto decoded = base::image::decode(jpeg);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().display_chain(), refusal);
    auto probed = base::image::probe(jpeg);
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error().display_chain(), refusal);
    // The file as written decodes.
    EXPECT_TRUE(base::image::decode(jpeg_of(gradient(16, 16, 3))).has_value());
}

}  // namespace

/*
 * Checks that remaking a PNG row by row gives, byte for byte, the file that decoding and
 * re-encoding it gives, and that files outside its reach yield no value. Samples are written by
 * libpng into a string, with the colour type, filters, compression and chunk size set per case.
 * Each accepted sample goes through both ways and the two outputs are compared. The refused ones
 * are unsupported kinds, truncated or altered copies, and pictures above the pixel limit.
 */
#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "base/image/image.hpp"
#include "image_samples.hpp"

namespace {

using base::image::Image;

// How a sample file is written: libpng's own writer with the choices other programs make.
struct Shape {
    // The tests name just the fields that differ from these defaults; designated initialisers must
    // follow this declaration order.
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int interlace = PNG_INTERLACE_NONE;
    int filters = PNG_ALL_FILTERS;
    int level = 6;
    std::size_t idat_bytes = 8192;  // small: the data spread over many chunks
    bool transparency = false;
    bool text = false;
};

void append(png_structp png, png_bytep data, png_size_t size) {
    // libpng hands over the file in pieces, and the io pointer is the string given to
    // png_set_write_fn.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

int channels_of(int colour) {
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        // A palette pixel is a single index, whatever the colours it stands for.
        case PNG_COLOR_TYPE_PALETTE: return 1;
        default: return 4;
    }
}

// A picture of noise and flat runs in `shape`; each sample of a 16-bit file takes two bytes.
std::string sample_png(std::uint32_t w, std::uint32_t h, const Shape& shape) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here, so this must be set before the writing
    // calls. The caller then gets an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, w, h, shape.depth, shape.colour, shape.interlace, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, shape.filters);
    png_set_compression_level(png, shape.level);
    // This buffer size bounds the data in one IDAT chunk, so 512 spreads a 300x200 picture over
    // many chunks.
    png_set_compression_buffer_size(png, shape.idat_bytes);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (shape.colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
    png_color_16 key{};
    png_byte alpha[1] = {0};
    if (shape.transparency) {
        // A palette takes a list of alpha values, here making entry 0 transparent; the other
        // colour types take one key colour, here all zeros.
        const bool indexed = shape.colour == PNG_COLOR_TYPE_PALETTE;
        png_set_tRNS(png, info, indexed ? alpha : nullptr, indexed ? 1 : 0, &key);
    }
    png_text note{};
    note.compression = PNG_TEXT_COMPRESSION_NONE;
    note.key = const_cast<char*>("Comment");
    note.text = const_cast<char*>("a sample");
    if (shape.text) png_set_text(png, info, &note, 1);
    png_write_info(png, info);
    // Right for depths 8 and 16 only: a smaller depth would make the division 0.
    const std::size_t row_bytes = std::size_t{w} * channels_of(shape.colour) * (shape.depth / 8);
    std::vector<png_byte> row(row_bytes);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        // An interlaced file takes several passes, and libpng picks each pass's pixels from full
        // rows. Restarting the generator gives every pass the same picture.
        std::uint32_t state = 7;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < row_bytes; ++x) {
                state = state * 1103515245u + 12345u;
                // Runs of 16 bytes alternate, one flat and two noisy, shifting with each row: row
                // 0 is flat at bytes 0 to 15 and 48 to 63, row 1 at 32 to 47.
                const bool flat = (x / 16 + y) % 3 == 0;
                row[x] = static_cast<png_byte>(flat ? y : state >> 24);
                // Keeps the index within the four palette entries.
                if (shape.colour == PNG_COLOR_TYPE_PALETTE) row[x] &= 3;
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What the whole-image way makes of `bytes`: decoded, then encoded.
std::string decoded_and_encoded(const std::string& bytes) {
    auto image = base::image::decode(bytes);
    if (!image) return {};
    return *base::image::encode_png(*image);
}

TEST(RemakePng, GivesTheFileDecodingAndEncodingGive) {
    // The last case stores its data uncompressed: 3 * (1 + 4000) = 12003 bytes, more than one
    // 8192-byte chunk holds.
    struct Case {
        std::uint32_t w, h;
        Shape shape;
    } cases[] = {
        {1, 1, {.colour = PNG_COLOR_TYPE_GRAY}},
        {37, 11, {.colour = PNG_COLOR_TYPE_GRAY_ALPHA}},
        {257, 13, {.colour = PNG_COLOR_TYPE_RGB}},
        {64, 40, {.colour = PNG_COLOR_TYPE_RGB_ALPHA}},
        {300, 200, {.filters = PNG_FILTER_NONE, .level = 1, .idat_bytes = 512}},
        {300, 200, {.filters = PNG_FILTER_PAETH, .level = 9, .text = true}},
        {1000, 3, {.colour = PNG_COLOR_TYPE_RGB_ALPHA, .filters = PNG_FILTER_UP, .level = 0}},
    };
    for (const auto& c : cases) {
        const std::string bytes = sample_png(c.w, c.h, c.shape);
        ASSERT_FALSE(bytes.empty());
        auto remade = base::image::remake_png_by_rows(bytes);
        ASSERT_TRUE(remade.has_value()) << c.w << "x" << c.h << " colour " << c.shape.colour;
        EXPECT_EQ(remade->size.width, c.w);
        EXPECT_EQ(remade->size.height, c.h);
        // Comparing inside EXPECT_TRUE keeps the binary files out of the failure message.
        EXPECT_TRUE(remade->png == decoded_and_encoded(bytes)) << c.w << "x" << c.h << " colour " << c.shape.colour;
    }
    // A file our own encoder wrote comes back as it was.
    const std::string ours = *base::image::encode_png(image_samples::gradient(50, 30, 3));
    auto remade = base::image::remake_png_by_rows(ours);
    ASSERT_TRUE(remade.has_value());
    EXPECT_TRUE(remade->png == ours);
}

TEST(RemakePng, LeavesOtherFilesToTheDecoder) {
    const std::string plain = sample_png(40, 30, {});
    std::string bad_crc = plain;
    // The end chunk takes the last 12 bytes and the data chunk's checksum the 4 before it, so this
    // flips a bit in the closing bytes of the compressed data.
    bad_crc[bad_crc.size() - 20] ^= 1;  // inside the last data chunk, or its checksum
    std::string bad_text_crc = sample_png(40, 30, {.text = true});
    // "Comment" has 7 letters and a zero byte follows, so offset 9 is the space in "a sample". The
    // text stays readable; only its checksum stops matching.
    bad_text_crc[bad_text_crc.find("Comment") + 9] ^= 1;
    const std::string cases[] = {
        sample_png(40, 30, {.depth = 16}),
        sample_png(40, 30, {.interlace = PNG_INTERLACE_ADAM7}),
        sample_png(40, 30, {.colour = PNG_COLOR_TYPE_PALETTE}),
        sample_png(40, 30, {.colour = PNG_COLOR_TYPE_GRAY, .transparency = true}),
        plain.substr(0, plain.size() / 2),
        plain.substr(0, plain.size() - 12),  // no end chunk
        bad_crc,
        bad_text_crc,
        image_samples::jpeg_of(image_samples::gradient(20, 10, 3)),
        "\x89PNG\r\n\x1a\n",
    };
    // No value is expected even where the pixel data is complete, as in the file that lacks just
    // its 12-byte end chunk.
    for (const auto& bytes : cases) EXPECT_FALSE(base::image::remake_png_by_rows(bytes).has_value());
    // The decoder's limits hold as well.
    EXPECT_FALSE(base::image::remake_png_by_rows(plain, {.max_pixels = 40 * 30 - 1}).has_value());
    // The limit is inclusive: 1200 pixels pass at 1200 and are refused at 1199.
    EXPECT_TRUE(base::image::remake_png_by_rows(plain, {.max_pixels = 40 * 30}).has_value());
}

}  // namespace

#pragma once
// Small files of the formats read beside stb's, made for the image tests and the image fuzzer's
// seeds: TIFF (libtiff's writer, 8 or 16 bits a sample), OpenEXR (tinyexr's writer, float
// samples), and QOI, farbfeld, ICO and DDS written here byte by byte.

#include <tiffio.h>
#include <tinyexr.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/image/image.hpp"

namespace format_samples {

using base::image::Image;

inline void put_le16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8 & 0xff));
}
inline void put_le32(std::string& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}
inline void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xff));
}

// A growing file in memory for libtiff's writer.
struct TiffSink {
    std::string bytes;
    toff_t at = 0;
};

// An uncompressed TIFF of `image` (1 or 3 channels); with 16 bits every 8-bit sample v is written
// as v * 257.
inline std::string tiff_of(const Image& image, int bits = 8) {
    TiffSink sink;
    auto read = [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; };
    auto write = [](thandle_t h, void* data, tmsize_t size) -> tmsize_t {
        auto& s = *static_cast<TiffSink*>(h);
        if (s.bytes.size() < s.at + size) s.bytes.resize(s.at + size);
        std::memcpy(s.bytes.data() + s.at, data, size);
        s.at += size;
        return size;
    };
    auto seek = [](thandle_t h, toff_t off, int whence) -> toff_t {
        auto& s = *static_cast<TiffSink*>(h);
        s.at = (whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.bytes.size() : 0) + off;
        return s.at;
    };
    auto close = [](thandle_t) { return 0; };
    auto size = [](thandle_t h) -> toff_t { return static_cast<TiffSink*>(h)->bytes.size(); };
    auto map = [](thandle_t, void**, toff_t*) { return 0; };
    auto unmap = [](thandle_t, void*, toff_t) {};
    TIFF* tif = TIFFClientOpen("sample", "w", &sink, read, write, seek, close, size, map, unmap);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.channels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
    const std::size_t row = std::size_t{image.width} * image.channels;
    std::vector<std::uint16_t> wide(row);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const auto* samples = reinterpret_cast<const unsigned char*>(image.pixels.data()) + y * row;
        if (bits == 16) {
            for (std::size_t i = 0; i < row; ++i) wide[i] = static_cast<std::uint16_t>(samples[i] * 257);
            TIFFWriteScanline(tif, wide.data(), y, 0);
        } else {
            TIFFWriteScanline(tif, const_cast<unsigned char*>(samples), y, 0);
        }
    }
    TIFFClose(tif);
    return sink.bytes;
}

// A QOI file of `image` (3 or 4 channels), every pixel a literal.
inline std::string qoi_of(const Image& image) {
    std::string out = "qoif";
    put_be32(out, image.width);
    put_be32(out, image.height);
    out.push_back(static_cast<char>(image.channels));
    out.push_back('\0');
    for (std::size_t i = 0; i < image.pixels.size(); i += image.channels) {
        out.push_back(static_cast<char>(image.channels == 4 ? 0xff : 0xfe));
        out.append(image.pixels, i, image.channels);
    }
    out.append(std::string("\0\0\0\0\0\0\0\1", 8));
    return out;
}

// A farbfeld file of `image` (4 channels), every sample v written as v * 257.
inline std::string farbfeld_of(const Image& image) {
    std::string out = "farbfeld";
    put_be32(out, image.width);
    put_be32(out, image.height);
    for (char c : image.pixels) {
        out.push_back(c);
        out.push_back(c);
    }
    return out;
}

// An OpenEXR file (float R, G, B) whose samples are `light` (RGB, w * h * 3 floats).
inline std::string exr_of(std::uint32_t w, std::uint32_t h, const std::vector<float>& light) {
    std::vector<float> planes[3];
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) planes[c].push_back(light[i * 3 + c]);
    // The writer wants the channels in name order: B, G, R.
    unsigned char* images[3] = {reinterpret_cast<unsigned char*>(planes[2].data()),
                                reinterpret_cast<unsigned char*>(planes[1].data()),
                                reinterpret_cast<unsigned char*>(planes[0].data())};
    EXRImage image;
    InitEXRImage(&image);
    image.num_channels = 3;
    image.images = images;
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    EXRHeader header;
    InitEXRHeader(&header);
    EXRChannelInfo channels[3] = {};
    int types[3] = {TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT, TINYEXR_PIXELTYPE_FLOAT};
    std::strcpy(channels[0].name, "B");
    std::strcpy(channels[1].name, "G");
    std::strcpy(channels[2].name, "R");
    header.num_channels = 3;
    header.channels = channels;
    header.pixel_types = types;
    header.requested_pixel_types = types;
    header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;
    unsigned char* memory = nullptr;
    const char* err = nullptr;
    const std::size_t size = SaveEXRImageToMemory(&image, &header, &memory, &err);
    if (err) FreeEXRErrorMessage(err);
    std::string out(reinterpret_cast<const char*>(memory), size);
    std::free(memory);
    return out;
}

// An icon whose directory lists `pictures` (each with its width and height below 256).
struct IconPicture {
    std::uint32_t width, height, depth;
    std::string bytes;
};
inline std::string ico_of(const std::vector<IconPicture>& pictures) {
    std::string out;
    put_le16(out, 0);
    put_le16(out, 1);
    put_le16(out, static_cast<std::uint32_t>(pictures.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (const auto& p : pictures) {
        out.push_back(static_cast<char>(p.width));
        out.push_back(static_cast<char>(p.height));
        out.append(std::string(2, '\0'));
        put_le16(out, 1);
        put_le16(out, p.depth);
        put_le32(out, static_cast<std::uint32_t>(p.bytes.size()));
        put_le32(out, offset);
        offset += static_cast<std::uint32_t>(p.bytes.size());
    }
    for (const auto& p : pictures) out += p.bytes;
    return out;
}

// A 24-bit icon bitmap of `rgb` (3 channels) with `masked` pixels (by index) transparent.
inline IconPicture icon_bitmap_of(const Image& rgb, const std::vector<std::size_t>& masked) {
    std::string out;
    put_le32(out, 40);
    put_le32(out, rgb.width);
    put_le32(out, rgb.height * 2);
    put_le16(out, 1);
    put_le16(out, 24);
    out.append(std::string(24, '\0'));
    const std::size_t stride = (rgb.width * 24 + 31) / 32 * 4, mask_stride = (rgb.width + 31) / 32 * 4;
    for (std::uint32_t y = rgb.height; y-- > 0;) {
        std::string row(stride, '\0');
        for (std::uint32_t x = 0; x < rgb.width; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = rgb.pixels[(std::size_t{y} * rgb.width + x) * 3 + 2 - c];
        out += row;
    }
    for (std::uint32_t y = rgb.height; y-- > 0;) {
        std::string row(mask_stride, '\0');
        for (std::size_t i : masked)
            if (i / rgb.width == y) row[i % rgb.width / 8] |= static_cast<char>(0x80 >> (i % rgb.width % 8));
        out += row;
    }
    return {rgb.width, rgb.height, 24, out};
}

inline std::string dds_header_of(std::uint32_t w, std::uint32_t h, std::uint32_t flags, const char* fourcc,
                                 std::uint32_t bits, const std::uint32_t (&masks)[4]) {
    std::string out = "DDS ";
    put_le32(out, 124);
    put_le32(out, 0x1007);
    put_le32(out, h);
    put_le32(out, w);
    out.append(std::string(4 * 2 + 4 + 44, '\0'));  // pitch, depth, mip count, reserved
    put_le32(out, 32);
    put_le32(out, flags);
    out.append(fourcc ? std::string(fourcc, 4) : std::string(4, '\0'));
    put_le32(out, bits);
    for (std::uint32_t m : masks) put_le32(out, m);
    out.append(std::string(20, '\0'));  // caps
    return out;
}

// An uncompressed 32-bit DDS of `rgba` (4 channels), bytes B, G, R, A.
inline std::string dds_bgra_of(const Image& rgba) {
    std::string out = dds_header_of(rgba.width, rgba.height, 0x41, nullptr, 32, {0xff0000, 0xff00, 0xff, 0xff000000});
    for (std::size_t i = 0; i < rgba.pixels.size(); i += 4)
        out += {rgba.pixels[i + 2], rgba.pixels[i + 1], rgba.pixels[i], rgba.pixels[i + 3]};
    return out;
}

// A DXT1 DDS of 4 x 4 pixels: pure red and pure blue, the left half red, the right half blue.
inline std::string dds_dxt1_halves() {
    std::string out = dds_header_of(4, 4, 0x4, "DXT1", 0, {0, 0, 0, 0});
    put_le16(out, 0xF800);  // red, the larger: four-colour mode
    put_le16(out, 0x001F);  // blue
    for (int row = 0; row < 4; ++row) out.push_back(static_cast<char>(0b01010000));  // x0, x1: 0; x2, x3: 1
    return out;
}

}  // namespace format_samples

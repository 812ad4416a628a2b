// Writes small images of every format the decoder reads, as the image tests make them, into the
// given folder: PNG of each channel count, JPEG, BMP, TGA and HDR (stb's writers), lossy and
// lossless WebP, a GIF, binary and text PNM, 8- and 16-bit TIFF, QOI, OpenEXR, farbfeld, icons of a
// bitmap and of a PNG, and DDS uncompressed and DXT1.
// Usage: image-fuzz-seeds OUT_DIR

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "format_samples.hpp"
#include "image_samples.hpp"

namespace {

using image_samples::append;
using image_samples::gradient;

// A lossy or lossless WebP file of an RGBA image.
std::string webp_rgba(const base::image::Image& rgba, bool lossless) {
    std::uint8_t* data = nullptr;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(rgba.pixels.data());
    const int w = static_cast<int>(rgba.width), h = static_cast<int>(rgba.height);
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGBA(pixels, w, h, w * 4, &data) : WebPEncodeRGBA(pixels, w, h, w * 4, 75, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

// A 2x2 GIF with a four-colour table.
std::string gif() {
    const unsigned char bytes[] = {'G', 'I', 'F', '8',  '9', 'a', 2, 0,    2,    0,    0xA1, 0,    0, 0xFF,
                                   0,   0,   0,   0xFF, 0,   0,   0, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0,
                                   0,   0,   2,   0,    2,   0,   0, 2,    3,    0x44, 0x34, 0x05, 0, 0x3B};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> seeds;
    for (std::uint8_t channels : {1, 2, 3, 4}) {
        auto png = base::image::encode_png(gradient(7, 5, channels));
        if (!png) {
            std::fprintf(stderr, "cannot encode png\n");
            return 1;
        }
        seeds.emplace_back("png-" + std::to_string(channels), *png);
    }
    const base::image::Image rgb = gradient(9, 6, 3);
    const base::image::Image rgba = gradient(9, 6, 4);
    seeds.emplace_back("jpeg", image_samples::jpeg_of(rgb));
    // Its scan's second component names Huffman tables no DHT segment defines (found by the fuzzer).
    std::string undefined_tables = image_samples::jpeg_of(rgb);
    if (const auto sos = undefined_tables.find("\xFF\xDA"); sos != std::string::npos)
        undefined_tables[sos + 8] = '\x22';
    seeds.emplace_back("jpeg-undefined-huffman-table", undefined_tables);
    seeds.emplace_back("bmp", image_samples::bmp_of(rgb));
    seeds.emplace_back("webp", image_samples::webp_of(rgb));
    seeds.emplace_back("webp-alpha", webp_rgba(rgba, false));
    seeds.emplace_back("webp-lossless", webp_rgba(rgba, true));
    std::string tga;
    stbi_write_tga_to_func(append, &tga, static_cast<int>(rgba.width), static_cast<int>(rgba.height), 4,
                           rgba.pixels.data());
    seeds.emplace_back("tga", tga);
    seeds.emplace_back("hdr", image_samples::hdr_of(rgb.width, rgb.height));
    seeds.emplace_back("gif", gif());
    seeds.emplace_back("ppm", "P6\n2 2\n255\n" + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    seeds.emplace_back("pgm-text", "P2\n3 2\n15\n0 5 10\n15 7 3\n");
    namespace fs = format_samples;
    seeds.emplace_back("tiff", fs::tiff_of(rgb));
    seeds.emplace_back("tiff-16", fs::tiff_of(gradient(9, 6, 1), 16));
    seeds.emplace_back("qoi", fs::qoi_of(rgba));
    seeds.emplace_back("exr", fs::exr_of(4, 3, std::vector<float>(36, 0.5f)));
    seeds.emplace_back("farbfeld", fs::farbfeld_of(rgba));
    seeds.emplace_back("ico", fs::ico_of({fs::icon_bitmap_of(rgb, {1, 5})}));
    seeds.emplace_back("ico-png", fs::ico_of({{7, 5, 32, *base::image::encode_png(gradient(7, 5, 4))}}));
    seeds.emplace_back("dds", fs::dds_bgra_of(rgba));
    seeds.emplace_back("dds-dxt1", fs::dds_dxt1_halves());
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        if (!(out << bytes) || !out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds in %s\n", seeds.size(), argv[1]);
    return 0;
}

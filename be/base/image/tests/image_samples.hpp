#pragma once
// Small images made for the image tests and the image fuzzer's seeds: a gradient of any channel
// count, and its JPEG, BMP and WebP files by the stb and libwebp encoders, and a Radiance HDR
// file (run-length coded from a width of 8 on).

#include <stb_image_write.h>
#include <webp/encode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/image/image.hpp"

namespace image_samples {

using base::image::Image;

inline Image gradient(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
    Image image{w, h, channels, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint8_t c = 0; c < channels; ++c)
                image.pixels.push_back(static_cast<char>((x * 7 + y * 3 + c * 50) & 0xff));
    return image;
}

inline void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline std::string jpeg_of(const Image& image) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), image.channels,
                           image.pixels.data(), 90);
    return out;
}

inline std::string bmp_of(const Image& image) {
    std::string out;
    stbi_write_bmp_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), image.channels,
                           image.pixels.data());
    return out;
}

inline std::string webp_of(const Image& image) {
    uint8_t* data = nullptr;
    auto size = WebPEncodeRGB(reinterpret_cast<const uint8_t*>(image.pixels.data()), static_cast<int>(image.width),
                              static_cast<int>(image.height), static_cast<int>(image.width * 3), 80, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

inline std::string hdr_of(std::uint32_t w, std::uint32_t h) {
    std::vector<float> light(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < light.size(); ++i) light[i] = static_cast<float>(i % 17) / 4.0f;
    std::string out;
    stbi_write_hdr_to_func(append, &out, static_cast<int>(w), static_cast<int>(h), 3, light.data());
    return out;
}

}  // namespace image_samples

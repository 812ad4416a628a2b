// The formats stb reads: PNG, GIF (first frame), BMP, TGA, PSD, Radiance HDR, PNM, and JPEG's header
// (its pixels are libjpeg-turbo's).

#include <stb_image.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "formats.hpp"
#include "stb_guards.hpp"

namespace base::image::formats {

namespace {

const stbi_uc* stb_bytes(std::string_view bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }
int stb_length(std::string_view bytes) { return static_cast<int>(bytes.size()); }

Error stb_failure() {
    const char* reason = stbi_failure_reason();
    return broken(reason ? reason : "unknown failure");
}

// The header of a PNG whose size stb refuses while it reads the header (samples past 2^30 bytes),
// as its IHDR chunk announces it, so that the limits name the size; none for any other bytes.
std::optional<Header> oversized_png(std::string_view bytes) {
    if (!bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.size() < 26 || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    const std::uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
    const unsigned colour = static_cast<unsigned char>(bytes[25]);
    const std::uint32_t channels = colour == 3 ? 4 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
    if (w == 0 || h == 0 || (std::uint32_t{1} << 30) / w / channels >= h) return std::nullopt;
    return Header{{w, h}, std::uint64_t{channels} * 3};
}

}  // namespace

Result<Header> stb_header(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return base::err::fail("unrecognised image data");
    // stb meets these faults while it reads the header already.
    if (auto refusal = stb_refusal(bytes)) return std::unexpected(broken(std::string(*refusal)));
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(stb_bytes(bytes), stb_length(bytes), &w, &h, &n)) {
        if (auto oversized = oversized_png(bytes)) return *oversized;
        return base::err::fail("unrecognised image data");
    }
    // stb's buffer of samples, the 8-bit one it converts them into, and the copy made here.
    std::uint64_t sample_bytes = 1;
    if (stbi_is_hdr_from_memory(stb_bytes(bytes), stb_length(bytes)))
        sample_bytes = 4;
    else if (stbi_is_16_bit_from_memory(stb_bytes(bytes), stb_length(bytes)))
        sample_bytes = 2;
    return Header{{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)},
                  static_cast<std::uint64_t>(n) * (sample_bytes + 2)};
}

Result<Image> stb_decode(std::string_view bytes) {
    int w = 0, h = 0, n = 0;
    Image image;
    if (stbi_is_hdr_from_memory(stb_bytes(bytes), stb_length(bytes))) {
        // Decoded as its own linear light, without the gamma stb's 8-bit loader applies.
        std::unique_ptr<float, decltype(&stbi_image_free)> light(
            stbi_loadf_from_memory(stb_bytes(bytes), stb_length(bytes), &w, &h, &n, 0), &stbi_image_free);
        if (!light) return std::unexpected(stb_failure());
        const std::size_t count = std::size_t(w) * std::size_t(h) * std::size_t(n);
        image.pixels.resize(count);
        for (std::size_t i = 0; i < count; ++i) image.pixels[i] = static_cast<char>(from_float(light.get()[i]));
    } else {
        std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
            stbi_load_from_memory(stb_bytes(bytes), stb_length(bytes), &w, &h, &n, 0), &stbi_image_free);
        if (!pixels) return std::unexpected(stb_failure());
        image.pixels.assign(reinterpret_cast<const char*>(pixels.get()),
                            std::size_t(w) * std::size_t(h) * std::size_t(n));
    }
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.channels = static_cast<std::uint8_t>(n);
    return image;
}

}  // namespace base::image::formats

// OpenEXR through tinyexr: the first part, its R, G, B (and A) channels or a single one, half and
// full floats read as floats; tiled files from their first level.

#include <tinyexr.h>

#include <cstring>
#include <memory>

#include "formats.hpp"

namespace base::image::formats {

namespace {

const unsigned char* exr_bytes(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// tinyexr's error text, freed after it is copied.
Error exr_failure(const char* err, const char* fallback) {
    Error error = broken(err ? err : fallback);
    if (err) FreeEXRErrorMessage(err);
    return error;
}

struct ExrHeader {
    EXRHeader header;
    ExrHeader() { InitEXRHeader(&header); }
    ~ExrHeader() { FreeEXRHeader(&header); }
    ExrHeader(const ExrHeader&) = delete;
    ExrHeader& operator=(const ExrHeader&) = delete;
};

// tinyexr frees what a failed load allocated itself, without clearing its pointers, so only a
// loaded image is freed here. It frees by the image's channel count, which a load that fails
// while decoding has not set yet: it is set beforehand (see `exr_decode`).
struct ExrImage {
    EXRImage image;
    bool loaded = false;
    ExrImage() { InitEXRImage(&image); }
    ~ExrImage() {
        if (loaded) FreeEXRImage(&image);
    }
    ExrImage(const ExrImage&) = delete;
    ExrImage& operator=(const ExrImage&) = delete;
};

Result<void> exr_parse(std::string_view bytes, ExrHeader& out) {
    EXRVersion version;
    if (ParseEXRVersionFromMemory(&version, exr_bytes(bytes), bytes.size()) != TINYEXR_SUCCESS)
        return fail_broken("bad OpenEXR version");
    if (version.multipart || version.non_image) return fail_broken("multi-part and deep OpenEXR files are not read");
    const char* err = nullptr;
    if (ParseEXRHeaderFromMemory(&out.header, &version, exr_bytes(bytes), bytes.size(), &err) != TINYEXR_SUCCESS)
        return std::unexpected(exr_failure(err, "bad OpenEXR header"));
    return {};
}

Result<Size> exr_size(const EXRHeader& header) {
    const std::int64_t w = std::int64_t{header.data_window.max_x} - header.data_window.min_x + 1;
    const std::int64_t h = std::int64_t{header.data_window.max_y} - header.data_window.min_y + 1;
    if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return fail_broken("bad OpenEXR data window");
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// The channel named `name`, or -1.
int exr_channel(const EXRHeader& header, const char* name) {
    for (int c = 0; c < header.num_channels; ++c)
        if (std::strcmp(header.channels[c].name, name) == 0) return c;
    return -1;
}

}  // namespace

Result<Header> exr_header(std::string_view bytes) {
    ExrHeader parsed;
    if (auto ok = exr_parse(bytes, parsed); !ok) return std::unexpected(std::move(ok.error()));
    auto size = exr_size(parsed.header);
    if (!size) return std::unexpected(std::move(size.error()));
    // Every channel as floats, and the 8-bit result.
    return Header{*size, 4 * static_cast<std::uint64_t>(std::max(parsed.header.num_channels, 0)) + 4};
}

Result<Image> exr_decode(std::string_view bytes) {
    ExrHeader parsed;
    if (auto ok = exr_parse(bytes, parsed); !ok) return std::unexpected(std::move(ok.error()));
    EXRHeader& header = parsed.header;
    auto size = exr_size(header);
    if (!size) return std::unexpected(std::move(size.error()));
    for (int c = 0; c < header.num_channels; ++c) {
        if (header.pixel_types[c] == TINYEXR_PIXELTYPE_UINT) return fail_broken("OpenEXR integer channels are not read");
        header.requested_pixel_types[c] = TINYEXR_PIXELTYPE_FLOAT;
    }
    // The picture's channels: R, G, B (A when present), or the only one as grey.
    int sources[4] = {exr_channel(header, "R"), exr_channel(header, "G"), exr_channel(header, "B"),
                      exr_channel(header, "A")};
    std::uint8_t channels = sources[3] >= 0 ? 4 : 3;
    if (sources[0] < 0 || sources[1] < 0 || sources[2] < 0) {
        if (header.num_channels != 1) return fail_broken("OpenEXR file without R, G and B channels");
        sources[0] = 0;
        channels = 1;
    }
    ExrImage loaded;
    loaded.image.num_channels = header.num_channels;
    const char* err = nullptr;
    if (LoadEXRImageFromMemory(&loaded.image, &header, exr_bytes(bytes), bytes.size(), &err) != TINYEXR_SUCCESS)
        return std::unexpected(exr_failure(err, "damaged OpenEXR data"));
    loaded.loaded = true;
    const EXRImage& image = loaded.image;
    Image out{size->width, size->height, channels, std::string(std::size_t{size->width} * size->height * channels, '\0')};
    // Copies a run of `count` samples of every channel, from sample `from` of `planes`, to pixel `to`.
    auto copy = [&](unsigned char* const* planes, std::size_t from, std::size_t to, std::size_t count) {
        for (std::uint8_t c = 0; c < channels; ++c) {
            const float* plane = reinterpret_cast<const float*>(planes[sources[c]]);
            for (std::size_t i = 0; i < count; ++i)
                out.pixels[(to + i) * channels + c] = static_cast<char>(from_float(plane[from + i]));
        }
    };
    if (!header.tiled) {
        if (!image.images || image.width != static_cast<int>(size->width) ||
            image.height != static_cast<int>(size->height))
            return fail_broken("OpenEXR image of an unexpected size");
        copy(image.images, 0, 0, out.pixels.size() / channels);
        return out;
    }
    if (!image.tiles || header.tile_size_x <= 0 || header.tile_size_y <= 0) return fail_broken("OpenEXR tiles missing");
    const auto tile_w = static_cast<std::size_t>(header.tile_size_x), tile_h = static_cast<std::size_t>(header.tile_size_y);
    for (int t = 0; t < image.num_tiles; ++t) {
        const EXRTile& tile = image.tiles[t];
        if (tile.offset_x < 0 || tile.offset_y < 0 || tile.width < 0 || tile.height < 0 ||
            static_cast<std::size_t>(tile.width) > tile_w || static_cast<std::size_t>(tile.height) > tile_h)
            return fail_broken("bad OpenEXR tile");
        const std::size_t x0 = tile.offset_x * tile_w, y0 = tile.offset_y * tile_h;
        for (std::size_t j = 0; j < static_cast<std::size_t>(tile.height) && y0 + j < size->height; ++j) {
            if (x0 >= size->width) break;
            const std::size_t run = std::min<std::size_t>(tile.width, size->width - x0);
            copy(tile.images, j * tile_w, (y0 + j) * size->width + x0, run);
        }
    }
    return out;
}

}  // namespace base::image::formats

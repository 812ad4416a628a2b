#pragma once
// Images of the note as DOCX pictures: read or downloaded, decoded, sized (at most 560 pixels
// wide) and re-encoded as PNG; formula images rendered at two pixels per point.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_docx/writer.hpp"

namespace vantle_docx::images {

inline constexpr std::uint32_t kMaxPictureWidth = 560;

struct ImageSizeHint {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

struct PicSource {
    std::optional<std::filesystem::path> base_dir;
    bool allow_remote = true;
    // When set, a local path must resolve inside it.
    std::optional<std::filesystem::path> image_root;
};

// Why a picture could not be made: `decode` for failures from decoding on, `load` before.
struct PicFailure {
    bool decode = false;
    std::string text;  // "remote image disabled", "request", "http 404 Not Found", "read {}", ...
};

std::expected<writer::Picture, PicFailure> try_load_pic(std::string_view dest, const PicSource& source,
                                                        const std::optional<ImageSizeHint>& hint);

// try_load_pic with failures logged as warnings ("docx_img: load failed src={} err={}" or
// "docx_img: decode failed src={} err={}").
std::optional<writer::Picture> load_pic(std::string_view dest, const PicSource& source,
                                        const std::optional<ImageSizeHint>& hint);

// The picture size of a w × h image: capped at 560 pixels wide, or the hinted size.
writer::Picture size_picture(std::uint32_t w, std::uint32_t h, const std::optional<ImageSizeHint>& hint);

// The PNG bytes unchanged, shown at half their pixel size (at least 1 × 1).
std::optional<writer::Picture> pic_from_2x_png(std::string png);

}  // namespace vantle_docx::images

#pragma once
// Images of the note as DOCX pictures: read or downloaded, decoded, sized (at most 560 pixels
// wide) and re-encoded as PNG; formula images rendered at two pixels per point.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "writer/document.hpp"

namespace vantle_docx::images {

inline constexpr std::uint32_t kMaxPictureWidth = 560;
// Larger local files and remote bodies are not read.
inline constexpr std::uint64_t kMaxImageBytes = 64ull << 20;

struct ImageSizeHint {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

struct PicSource {
    std::optional<std::filesystem::path> base_dir;
    bool allow_remote = true;
    // When set, local images are opened beneath it: a path that leaves it, or a link on the way,
    // is not read.
    std::optional<std::filesystem::path> image_root;
    // Hosts that are not public yet may serve remote images (entries of
    // base::http::public_addresses_only); every other such address is refused.
    std::vector<std::string> allowed_hosts;
};

// Why a picture could not be made: `decode` for failures from decoding on, `load` before.
struct PicFailure {
    bool decode = false;
    // "remote image disabled", "request", "body", "http 404 Not Found", "read {path}",
    // "read {path}: not a regular file", "read {path}: larger than 64 MiB",
    // "image::load_from_memory", "pixel budget spent", ...
    std::string text;
};

// The pictures of one export. Each distinct image (a destination as written, or a local file
// however its path is spelled) is read and decoded once, whatever the number of references; the decoded pixels of all images together stay within `pixel_budget`,
// past which further images fail with "pixel budget spent". Local files are opened without
// blocking and read only when they are regular files of at most 64 MiB; a header that promises
// more pixels than the file's bytes can hold is refused before decoding.
class PictureLoader {
public:
    PictureLoader(PicSource source, std::uint64_t pixel_budget);

    std::expected<writer::Picture, PicFailure> load(std::string_view dest, const std::optional<ImageSizeHint>& hint);

    // `load` with failures logged as warnings ("docx_img: load failed src={} err={}" or
    // "docx_img: decode failed src={} err={}", once per destination).
    std::optional<writer::Picture> load_pic(std::string_view dest, const std::optional<ImageSizeHint>& hint);

private:
    struct Decoded {
        std::shared_ptr<const std::string> png;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    using Outcome = std::expected<Decoded, PicFailure>;
    using FileId = std::pair<dev_t, ino_t>;
    Outcome make(std::string_view dest);
    Outcome decode(std::string bytes);

    PicSource source_;
    std::uint64_t pixels_left_;
    std::map<std::string, Outcome, std::less<>> seen_;  // by destination as written
    std::map<FileId, Outcome> files_;                   // local files by identity
};

// One picture outside an export (a loader of its own, the default budget).
std::expected<writer::Picture, PicFailure> try_load_pic(std::string_view dest, const PicSource& source,
                                                        const std::optional<ImageSizeHint>& hint);

// The picture size of a w × h image: capped at 560 pixels wide, or the hinted size.
writer::Picture size_picture(std::uint32_t w, std::uint32_t h, const std::optional<ImageSizeHint>& hint);

// The PNG bytes unchanged, shown at half the pixel size their header gives (at least 1 × 1).
std::optional<writer::Picture> pic_from_2x_png(std::string png);

}  // namespace vantle_docx::images

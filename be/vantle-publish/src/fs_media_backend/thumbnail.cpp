/*
 * Makes a thumbnail file from a source image and reports the box it was fitted into. The source is
 * read whole, decoded and scaled with the box worked out on the way, encoded in memory for the
 * output's extension, and only then written. A source that cannot be decoded or an extension
 * without an encoder therefore fails before the output path is touched.
 */
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/image/image.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "fs_media_backend/fs_media_backend.hpp"
#include "fs_media_backend/log_target.hpp"
#include "fs_media_backend/thumbnail_box.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/file_bytes.hpp"

namespace vantle_publish::fs_media_backend {

namespace fs = std::filesystem;
using vantle_publish_core::engine::ImageSize;

namespace {

// `box` is an output: it is filled in the callback, once the decoder knows the source's size, and
// means nothing to the caller when an error is returned.
base::Result<base::image::Image> scaled(const fs::path& input, std::optional<std::uint32_t> width,
                                        std::optional<std::uint32_t> height, ThumbnailBox& box) {
    auto bytes = storage::read_file_bytes(input);
    if (!bytes) return std::unexpected(base::err::os_error(bytes.error()));
    base::image::Size target;
    auto image = base::image::decode_covering(*bytes, [&](base::image::Size source) {
        box = thumbnail_box(source, width, height);
        // Assigns and returns at once: the decoder gets the size it has to cover, and the code
        // below keeps it to compare with what was decoded.
        return target = fit_inside(source, box.box);
    });
    if (!image) return image;
    // The decoder may return other sides than asked for; the resize brings those to the exact
    // target and is skipped when they already agree.
    if (image->width == target.width && image->height == target.height) return image;
    return base::image::resize_area(*image, target);
}

// The image in the format the output's extension names.
base::Result<std::string> encoded(const fs::path& output, base::image::Image image) {
    const std::string extension = base::text::ascii_lowercase(paths::path_text(output.extension()));
    if (extension == ".jpg" || extension == ".jpeg") {
        // JPEG is given one or three channels here, so other layouts, such as one with alpha, are
        // turned into RGB first. PNG below takes the image as it is.
        if (image.channels != 1 && image.channels != 3) image = base::image::to_rgb(std::move(image));
        return base::image::encode_jpeg(image, 75);
    }
    if (extension == ".png") return base::image::encode_png(image);
    return base::err::fail("no thumbnail format for the extension \"" + extension + "\"");
}

}  // namespace

base::Result<ImageSize> FsMediaBackend::write_thumbnail(std::string_view input, std::string_view output,
                                                        std::optional<std::uint32_t> width,
                                                        std::optional<std::uint32_t> height) const {
    const auto started = std::chrono::steady_clock::now();
    const fs::path input_path{std::string(input)};
    const fs::path output_path{std::string(output)};
    ThumbnailBox box;
    auto image = scaled(input_path, width, height, box);
    if (!image)
        return std::unexpected(
            std::move(image.error()).context("open file for thumbnail failed: " + std::string(input)));
    auto bytes = encoded(output_path, std::move(*image));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()).context("write thumbnail failed: " + std::string(output)));
    // Complete when it appears; a thumbnail another writer put there first stays.
    if (const auto ec = vnkn_serve::fs::create_new_file(output_path, *bytes); ec && ec != std::errc::file_exists) {
        return std::unexpected(base::err::os_error(ec).context("write thumbnail failed: " + std::string(output)));
    }
    base::log::event(base::log::Level::Debug, kLogTarget, "media.write_thumbnail",
                     {{"input", input},
                      {"output", output},
                      {"width", box.box.width},
                      {"height", box.box.height},
                      {"limit_width", width ? std::to_string(*width) : std::string("none")},
                      {"limit_height", height ? std::to_string(*height) : std::string("none")},
                      {"elapsed_ms", elapsed_ms(started)}});
    // The box, not the pixel size of the file, which can differ by rounding: a 1000x333 source
    // limited to width 100 has the box 100x33, while the image fitted into it is 99x33.
    return ImageSize{box.box.width, box.box.height, box.scale};
}

}  // namespace vantle_publish::fs_media_backend

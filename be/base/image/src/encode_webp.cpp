/*
 * Encodes an RGB image to WebP in memory. The pixels are checked, imported into a libwebp picture
 * and encoded through a memory writer, whose bytes are then copied into the returned string. The
 * picture and the writer live on the stack, and guards declared after them release their buffers
 * on each later return, failed or not.
 */
#include <webp/encode.h>

#include <memory>

#include "base/image/image.hpp"

namespace base::image {

namespace {

const char* webp_refusal(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the bitstream";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimension";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 overflow";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
        case VP8_ENC_ERROR_BAD_WRITE: return "bad write";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
        case VP8_ENC_ERROR_USER_ABORT: return "aborted";
        default: return "unknown failure";
    }
}

struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

}  // namespace

Result<std::string> encode_webp(const Image& rgb, float quality) {
    if (auto fits = check_rgb(rgb); !fits) return std::unexpected(std::move(fits.error()));
    auto refused = [](WebPEncodingError code) {
        return base::err::fail(std::string("libwebp refused the picture: ") + webp_refusal(code));
    };
    // Checked before the sides are narrowed to int, and reported with the same words as a refusal
    // by the encoder.
    if (rgb.width > WEBP_MAX_DIMENSION || rgb.height > WEBP_MAX_DIMENSION) return refused(VP8_ENC_ERROR_BAD_DIMENSION);
    WebPConfig config;
    WebPPicture picture;
    // Both initialisers return zero when the header compiled against and the library loaded have
    // incompatible interfaces.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return base::err::fail("libwebp version mismatch");
    config.quality = quality;
    picture.width = static_cast<int>(rgb.width);
    picture.height = static_cast<int>(rgb.height);
    // Frees the planes the picture holds, not the struct itself.
    std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    std::unique_ptr<WebPMemoryWriter, decltype(&WebPMemoryWriterClear)> written(&writer, &WebPMemoryWriterClear);
    // The import reads the sides from the picture, so they are set before it; the last argument is
    // the row length in bytes.
    if (!WebPPictureImportRGB(&picture, reinterpret_cast<const uint8_t*>(rgb.pixels.data()),
                              static_cast<int>(rgb.width * 3)))
        return refused(picture.error_code);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) return refused(picture.error_code);
    return std::string(reinterpret_cast<const char*>(writer.mem), writer.size);
}

}  // namespace base::image

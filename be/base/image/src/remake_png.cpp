// A plain 8-bit PNG read by libpng a row at a time and each row written again at once, with the
// settings `encode_png` writes with, so that the file is the one decoding and encoding it whole
// would give while only one row is held.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "base/image/image.hpp"
#include "formats.hpp"

namespace base::image {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// What libpng's callbacks reach. Trivially destructible: a fault jumps back over the frames
// that use it.
struct Remaking {
    std::string_view input;
    std::size_t read_at = 0;
    std::string* output = nullptr;
    png_bytep row = nullptr;  // of the reader's row size
    bool warned = false;
    std::jmp_buf fault;
};

Remaking& remaking_of(png_structp png) { return *static_cast<Remaking*>(png_get_error_ptr(png)); }

[[noreturn]] void on_error(png_structp png, png_const_charp) { std::longjmp(remaking_of(png).fault, 1); }
void on_warning(png_structp png, png_const_charp) { remaking_of(png).warned = true; }

void read_input(png_structp png, png_bytep out, png_size_t length) {
    Remaking& r = remaking_of(png);
    if (length > r.input.size() - r.read_at) png_error(png, "read past the end");
    std::memcpy(out, r.input.data() + r.read_at, length);
    r.read_at += length;
}

void write_output(png_structp png, png_bytep data, png_size_t length) {
    Remaking& r = remaking_of(png);
    try {
        r.output->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void flush_output(png_structp) {}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool plain_colour_type(int type) {
    return type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB ||
           type == PNG_COLOR_TYPE_RGB_ALPHA;
}

// The functions below that call libpng hold no object with a destructor: its faults jump back
// to their start.

// Reads the header: false on a fault or a warning, or when the image is not a plain one of the
// size the decoder reads.
bool read_plain_header(Remaking& r, const ReadStructs& in, Size expected) {
    if (setjmp(r.fault)) return false;
    png_set_read_fn(in.png, nullptr, read_input);
    png_read_info(in.png, in.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(in.png, in.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    return depth == 8 && interlace == PNG_INTERLACE_NONE && plain_colour_type(colour) &&
           png_get_valid(in.png, in.info, PNG_INFO_tRNS) == 0 && width == expected.width && height == expected.height &&
           !r.warned;
}

// Writes the header as `encode_png` does (the pixels' colour type, no interlacing, sRGB), then
// every row as it is read, then reads the rest of the file: false on a fault or a warning.
bool copy_rows(Remaking& r, const ReadStructs& in, const WriteStructs& out) {
    if (setjmp(r.fault)) return false;
    png_set_write_fn(out.png, nullptr, write_output, flush_output);
    const png_uint_32 width = png_get_image_width(in.png, in.info);
    const png_uint_32 height = png_get_image_height(in.png, in.info);
    png_set_IHDR(out.png, out.info, width, height, 8, png_get_color_type(in.png, in.info), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(out.png, out.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(out.png, out.info);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(in.png, r.row, nullptr);
        png_write_row(out.png, r.row);
    }
    png_read_end(in.png, nullptr);
    png_write_end(out.png, out.info);
    return !r.warned;
}

}  // namespace

std::optional<RemadePng> remake_png_by_rows(std::string_view bytes, const DecodeLimits& limits) {
    if (!bytes.starts_with(kPngSignature)) return std::nullopt;
    auto header = formats::checked_header(formats::Format::Stb, bytes, limits);
    if (!header) return std::nullopt;
    RemadePng remade{{}, header->size};
    Remaking r;
    r.input = bytes;
    r.output = &remade.png;
    ReadStructs in;
    WriteStructs out;
    in.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (in.png == nullptr || (in.info = png_create_info_struct(in.png)) == nullptr) return std::nullopt;
    // What libpng lets pass as benign (a chunk's CRC among them) counts as a fault here.
    png_set_benign_errors(in.png, 0);
    if (!read_plain_header(r, in, remade.size)) return std::nullopt;
    auto row = std::make_unique_for_overwrite<png_byte[]>(png_get_rowbytes(in.png, in.info));
    r.row = row.get();
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (out.png == nullptr || (out.info = png_create_info_struct(out.png)) == nullptr) return std::nullopt;
    if (!copy_rows(r, in, out)) return std::nullopt;
    return remade;
}

}  // namespace base::image

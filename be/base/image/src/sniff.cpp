/*
 * Picks a format from a file's leading bytes and reads fixed-width integers out of it; the integer
 * readers share one bounds-checked byte fetch, so a truncated file yields zeros instead of a read
 * past its end.
 */
#include "formats.hpp"

namespace base::image::formats {

namespace {

// Unsigned, so that a byte of 0x80 or more shifted left by 24 stays within the type.
unsigned byte_of(std::string_view bytes, std::size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

}  // namespace

std::uint32_t le16(std::string_view bytes, std::size_t at) { return byte_of(bytes, at) | byte_of(bytes, at + 1) << 8; }

std::uint32_t le32(std::string_view bytes, std::size_t at) { return le16(bytes, at) | le16(bytes, at + 2) << 16; }

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return byte_of(bytes, at) << 24 | byte_of(bytes, at + 1) << 16 | byte_of(bytes, at + 2) << 8 | byte_of(bytes, at + 3);
}

Format sniff(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return Format::Webp;
    // The sv suffix keeps the NUL bytes: as a plain C string, "\0\0\1\0" below would be empty and
    // match every file.
    if (bytes.starts_with("II*\0"sv) || bytes.starts_with("MM\0*"sv) || bytes.starts_with("II+\0"sv) ||
        bytes.starts_with("MM\0+"sv))
        return Format::Tiff;
    if (bytes.starts_with("qoif")) return Format::Qoi;
    if (bytes.starts_with("\x76\x2f\x31\x01"sv)) return Format::Exr;
    if (bytes.starts_with("\0\0\1\0"sv) || bytes.starts_with("\0\0\2\0"sv)) return Format::Ico;
    if (bytes.starts_with("DDS ")) return Format::Dds;
    if (bytes.starts_with("farbfeld")) return Format::Farbfeld;
    // ISO media files (AVIF, HEIF) begin with the size of their "ftyp" box.
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") return Format::Unknown;
    return Format::Stb;
}

}  // namespace base::image::formats

// JPEG: a walk over the marker segments to the first frame header; segment bodies are skipped
// by offset, not read.

#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {
namespace {

// C4, C8 and CC lie in the range but are not frame headers: Huffman tables, a reserved code and
// arithmetic coding conditions.
bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// These markers have no length field, so the walk must not read one after them.
bool stands_alone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

}  // namespace

base::Result<Size> read_jpeg(HeaderSource& source) {
    auto soi = source.at(0, 2);
    if (!soi) return std::unexpected(std::move(soi.error()));
    if ((*soi)[0] != 0xFF || (*soi)[1] != 0xD8) return base::err::fail("not a JPEG file");
    std::uint64_t pos = 2;
    while (true) {
        auto lead = source.byte(pos);
        if (!lead) return std::unexpected(std::move(lead.error()));
        if (*lead != 0xFF) return base::err::fail("JPEG marker expected");
        std::uint8_t marker = 0xFF;
        // A marker may be preceded by any number of FF bytes; the last FF and the byte after it
        // form the marker.
        while (marker == 0xFF) {  // fill bytes
            auto next = source.byte(++pos);
            if (!next) return std::unexpected(std::move(next.error()));
            marker = *next;
        }
        // From here pos stands on the segment's length field.
        ++pos;
        if (marker == 0x00) return base::err::fail("JPEG marker expected");
        if (stands_alone(marker)) continue;
        // At the end of the image or the start of scan data a frame header can no longer follow.
        if (marker == 0xD9 || marker == 0xDA) return base::err::fail("JPEG file without frame header");
        auto length = source.at(pos, 2);
        if (!length) return std::unexpected(std::move(length.error()));
        const std::uint16_t segment_length = be16(*length, 0);
        // The length counts its own two bytes.
        if (segment_length < 2) return base::err::fail("JPEG segment shorter than its length field");
        if (is_frame_header(marker)) {
            if (segment_length < 8) return base::err::fail("JPEG frame header too short");
            // Past the length come one byte of precision, then height, then width, so the sides
            // are swapped for nonzero.
            auto frame = source.at(pos + 2, 5);
            if (!frame) return std::unexpected(std::move(frame.error()));
            return nonzero(be16(*frame, 3), be16(*frame, 1));
        }
        // With the marker at 2 and its length of 16 at 4, the next marker is expected at 20.
        pos += segment_length;
    }
}

}  // namespace vantle_publish_core::image_header

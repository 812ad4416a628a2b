#include "stb_guards.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace base::image {

namespace {

constexpr unsigned kDht = 0xC4;
constexpr unsigned kEoi = 0xD9;
constexpr std::size_t kMaxCodes = 256;

// Bytes past the end read as 0, as stb reads them.
unsigned byte_at(std::string_view bytes, std::size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

// Markers that stand alone, without a length: TEM, RST0-7, SOI, EOI.
bool stands_alone(unsigned marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

// The tables of the DHT segment whose length field is at `at`, read as stb reads them: each a class
// and slot byte, 16 code counts and the codes, until the segment's length is used up.
bool tables_fit(std::string_view bytes, std::size_t at) {
    long left = static_cast<long>(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1)) - 2;
    std::size_t table = at + 2;
    while (left > 0 && table < bytes.size()) {
        std::size_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += byte_at(bytes, table + i);
        if (codes > kMaxCodes) return false;
        table += 17 + codes;
        left -= static_cast<long>(17 + codes);
    }
    return true;
}

// Where the segments of a JPEG file start: after its SOI marker, which stb takes after any number
// of 0xFF fill bytes; none when the bytes are no JPEG file to stb.
std::optional<std::size_t> jpeg_start(std::string_view bytes) {
    if (byte_at(bytes, 0) != 0xFF) return std::nullopt;
    std::size_t at = 1;
    while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;
    if (byte_at(bytes, at) != 0xD8) return std::nullopt;
    return at + 1;
}

// Whether every Huffman table of a JPEG file names at most 256 codes, the segments from `at` read
// as stb's decoder meets them, in the header and between scans alike.
bool jpeg_huffman_tables_fit(std::string_view bytes, std::size_t at) {
    // Between segments stb passes over bytes other than 0xFF; in the entropy-coded data of a scan,
    // 0xFF 0x00 is a data byte and restart markers belong to the data. A segment length below 2
    // makes stb refuse the file, so nothing after it is read.
    while (at < bytes.size()) {
        if (byte_at(bytes, at) != 0xFF) {
            ++at;
            continue;
        }
        while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;
        const unsigned marker = byte_at(bytes, at);
        ++at;
        if (marker == kEoi) return true;
        if (marker == 0x00 || stands_alone(marker)) continue;
        if (marker == kDht && !tables_fit(bytes, at)) return false;
        const std::size_t length = byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
        if (length < 2) return true;
        at += length;
    }
    return true;
}

bool pnm_white_space(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the width, height and largest value of a binary PNM header (P5, P6) stay within the
// bounds stb can take (16,777,216 pixels a side, values up to 65,535), read as stb reads them:
// white space and "#" comments to the line end before each number, then its digits.
bool pnm_numbers_fit(std::string_view bytes) {
    constexpr std::uint64_t bounds[] = {1 << 24, 1 << 24, 65535};
    std::size_t at = 2;
    for (std::uint64_t bound : bounds) {
        for (;;) {
            while (at < bytes.size() && pnm_white_space(byte_at(bytes, at))) ++at;
            if (at >= bytes.size() || byte_at(bytes, at) != '#') break;
            while (at < bytes.size() && byte_at(bytes, at) != '\n' && byte_at(bytes, at) != '\r') ++at;
        }
        std::uint64_t value = 0;
        for (; at < bytes.size() && byte_at(bytes, at) >= '0' && byte_at(bytes, at) <= '9'; ++at) {
            value = value * 10 + (byte_at(bytes, at) - '0');
            if (value > bound) return false;
        }
    }
    return true;
}

// The next line of a Radiance header from `at` (without its line end), moving `at` past it.
std::string_view hdr_line(std::string_view bytes, std::size_t& at) {
    const std::size_t start = std::min(at, bytes.size());
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    at = end + 1;
    return bytes.substr(start, end - start);
}

// Whether every run-length coded scanline of a Radiance HDR file ends, read as stb reads it: a
// count byte of zero (also the zero read past the end of a cut file) adds no pixel, and stb's
// loop then never ends. Flat scanlines, and files that stb refuses for other reasons, pass.
bool hdr_runs_end(std::string_view bytes) {
    std::size_t at = 0;
    hdr_line(bytes, at);  // the signature
    while (at < bytes.size() && !hdr_line(bytes, at).empty()) {
    }
    const std::string_view size = hdr_line(bytes, at);
    long height = 0, width = 0;
    if (std::sscanf(std::string(size).c_str(), "-Y %ld +X %ld", &height, &width) != 2) return true;
    if (width < 8 || width >= 32768) return true;  // flat scanlines only
    for (long row = 0; row < height; ++row) {
        const unsigned c1 = byte_at(bytes, at), c2 = byte_at(bytes, at + 1), high = byte_at(bytes, at + 2);
        if (c1 != 2 || c2 != 2 || (high & 0x80)) return true;  // the rest is read flat
        if (static_cast<long>(high << 8 | byte_at(bytes, at + 3)) != width) return true;
        at += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (long filled = 0; filled < width;) {
                unsigned count = byte_at(bytes, at++);
                if (count > 128) {
                    count -= 128;
                    ++at;
                } else {
                    if (count == 0) return false;
                    at += count;
                }
                if (count > static_cast<unsigned long>(width - filled)) return true;
                filled += count;
            }
        }
    }
    return true;
}

}  // namespace

std::optional<std::string_view> stb_refusal(std::string_view bytes) {
    if (jpeg_start(bytes) && !jpeg_huffman_tables_fit(bytes, *jpeg_start(bytes)))
        return "Huffman table holds more than 256 codes";
    if (byte_at(bytes, 0) == 'P' && (byte_at(bytes, 1) == '5' || byte_at(bytes, 1) == '6') && !pnm_numbers_fit(bytes))
        return "PNM header number out of range";
    if ((bytes.starts_with("#?RADIANCE") || bytes.starts_with("#?RGBE")) && !hdr_runs_end(bytes))
        return "HDR scanline run of no pixels";
    return std::nullopt;
}

}  // namespace base::image

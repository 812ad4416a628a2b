#include "stb_guards.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace base::image {

namespace {

constexpr unsigned kDht = 0xC4;
constexpr unsigned kSofProgressive = 0xC2;
constexpr unsigned kSos = 0xDA;
constexpr unsigned kEoi = 0xD9;
constexpr std::size_t kMaxCodes = 256;

// Bytes past the end read as 0, as stb reads them.
unsigned byte_at(std::string_view bytes, std::size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

// Markers that stand alone, without a length: TEM, RST0-7, SOI, EOI.
bool stands_alone(unsigned marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

// The tables of the DHT segment whose length field is at `at`, read as stb reads them: each a class
// and slot byte, 16 code counts and the codes, until the segment's length is used up. Each table
// read is marked in `defined` (bit 4 x class + slot); false when one names more than 256 codes.
bool tables_fit(std::string_view bytes, std::size_t at, unsigned& defined) {
    long left = static_cast<long>(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1)) - 2;
    std::size_t table = at + 2;
    while (left > 0 && table < bytes.size()) {
        const unsigned kind = byte_at(bytes, table);
        if (kind >> 4 <= 1 && (kind & 15) <= 3) defined |= 1u << ((kind >> 4) * 4 + (kind & 15));
        std::size_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += byte_at(bytes, table + i);
        if (codes > kMaxCodes) return false;
        table += 17 + codes;
        left -= static_cast<long>(17 + codes);
    }
    return true;
}

// Whether every Huffman table the scan whose header length is at `at` decodes with has been
// defined: stb's decoder reads a table it was never given from memory it never set. A sequential
// scan decodes with the DC and the AC table of each of its components; a progressive one with the
// DC table in a first DC scan, the AC table in an AC scan, and none in a DC refinement.
bool scan_tables_defined(std::string_view bytes, std::size_t at, unsigned defined, bool progressive) {
    const std::size_t components = byte_at(bytes, at + 2);
    const std::size_t after = at + 3 + 2 * components;
    const unsigned first = byte_at(bytes, after), refinement = byte_at(bytes, after + 2) >> 4;
    const bool dc = !progressive || (first == 0 && refinement == 0);
    const bool ac = !progressive || first != 0;
    for (std::size_t i = 0; i < components; ++i) {
        const unsigned tables = byte_at(bytes, at + 4 + 2 * i);
        // stb refuses a slot past 3 itself.
        if (tables >> 4 > 3 || (tables & 15) > 3) return true;
        if (dc && !(defined & 1u << (tables >> 4))) return false;
        if (ac && !(defined & 1u << (4 + (tables & 15)))) return false;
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

// Why stb's decoder may not be given the JPEG file whose segments start at `at`: a Huffman table of
// more than 256 codes, or a scan that decodes with a table not defined before it; the segments
// read as stb's decoder meets them, in the header and between scans alike.
std::optional<std::string_view> jpeg_huffman_refusal(std::string_view bytes, std::size_t at) {
    // Between segments stb passes over bytes other than 0xFF; in the entropy-coded data of a scan,
    // 0xFF 0x00 is a data byte and restart markers belong to the data. A segment length below 2
    // makes stb refuse the file, so nothing after it is read.
    unsigned defined = 0;
    bool progressive = false;
    while (at < bytes.size()) {
        if (byte_at(bytes, at) != 0xFF) {
            ++at;
            continue;
        }
        while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;
        const unsigned marker = byte_at(bytes, at);
        ++at;
        if (marker == kEoi) return std::nullopt;
        if (marker == 0x00 || stands_alone(marker)) continue;
        if (marker == kDht && !tables_fit(bytes, at, defined)) return "Huffman table holds more than 256 codes";
        if (marker == kSofProgressive) progressive = true;
        if (marker == kSos && !scan_tables_defined(bytes, at, defined, progressive))
            return "scan decodes with an undefined Huffman table";
        const std::size_t length = byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
        if (length < 2) return std::nullopt;
        at += length;
    }
    return std::nullopt;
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
    // stb reads each line as a C string: one that begins with a NUL ends the header as an empty
    // line does.
    for (std::string_view line = "#"; at < bytes.size() && !line.empty() && line.front() != '\0';)
        line = hdr_line(bytes, at);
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
    if (const auto start = jpeg_start(bytes))
        if (auto refusal = jpeg_huffman_refusal(bytes, *start)) return refusal;
    if (byte_at(bytes, 0) == 'P' && (byte_at(bytes, 1) == '5' || byte_at(bytes, 1) == '6') && !pnm_numbers_fit(bytes))
        return "PNM header number out of range";
    if ((bytes.starts_with("#?RADIANCE") || bytes.starts_with("#?RGBE")) && !hdr_runs_end(bytes))
        return "HDR scanline run of no pixels";
    return std::nullopt;
}

}  // namespace base::image

/*
 * Builds small image headers byte by byte, writes them to a temporary directory and checks the
 * width and height read back from them. The reader is chosen by file extension, so each sample
 * pairs a name with its bytes. One list of samples feeds the tests for complete, truncated and
 * garbage input, and states how many leading bytes are enough. Further tests cover the limit on
 * header bytes, skipping over large JPEG segments and unsupported extensions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "vantle_publish_core/media_file_cache.hpp"

using namespace vantle_publish_core::media_file_cache;
using test_support::TempDir;

namespace {

// The casts keep just the low 16 bits, which lets the 32-bit helpers pass their whole value for
// the low half. Building from a character list also keeps zero bytes.
std::string be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v); }
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

struct Fixture {
    // The extension selects the format reader.
    std::string file;
    std::string bytes;
    std::uint32_t width, height;
    std::size_t needed;  // shorter prefixes cannot tell the size
};

// For samples where the last byte is needed too. The length is taken first because the return
// statement moves `bytes` away.
Fixture whole(std::string file, std::string bytes, std::uint32_t w, std::uint32_t h) {
    const std::size_t n = bytes.size();
    return {std::move(file), std::move(bytes), w, h, n};
}

std::string png(std::uint32_t w, std::uint32_t h) {
    // The lengths are given explicitly where a literal contains zero bytes, which would otherwise
    // end it early. The checksum is left as zeros.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           std::string("\x08\x06\0\0\0", 5) + zeros(4);
}

std::string jpeg_segment(std::uint8_t marker, const std::string& body) {
    // The length field counts its own two bytes but not the marker, so a body may have at most
    // 65533 bytes.
    return std::string{char(0xFF), char(marker)} + be16(static_cast<std::uint32_t>(body.size() + 2)) + body;
}

std::string jpeg_frame(std::uint32_t w, std::uint32_t h) {
    // Height comes before width. Marker, length and precision take 5 bytes, so the size ends 9
    // bytes after the start of the segment.
    return jpeg_segment(0xC2, "\x08" + be16(h) + be16(w) + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10));
}

const std::string kSoi = "\xFF\xD8";

std::string jpeg(std::uint32_t w, std::uint32_t h) {
    // The frame sits behind other segments and two fill bytes, so the reader has to walk the
    // markers to find it.
    return kSoi + jpeg_segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)) +
           std::string("\xFF\xFF", 2) /* fill */ + jpeg_segment(0xDB, zeros(65)) + jpeg_frame(w, h) +
           jpeg_segment(0xDA, zeros(10));
}

std::string webp(const std::string& chunk, const std::string& payload) {
    // The outer length leaves out the first 8 bytes: 12 covers WEBP, the chunk name and the chunk
    // length.
    return "RIFF" + le32(static_cast<std::uint32_t>(12 + payload.size())) + "WEBP" + chunk +
           le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::string tiff_entry(bool little, std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    auto u16 = little ? le16 : be16;
    auto u32 = little ? le32 : be32;
    // A 16-bit value occupies the first half of the four-byte field in both byte orders, with the
    // padding after it.
    const std::string field = type == 3 ? u16(value) + zeros(2) : u32(value);
    return u16(tag) + u16(type) + u32(1) + field;
}

std::string tiff(bool little, std::uint32_t w, std::uint32_t h) {
    auto u16 = little ? le16 : be16;
    auto u32 = little ? le32 : be32;
    // Directory after 8 bytes of pixel data; an unrelated entry first.
    return (little ? std::string("II") : std::string("MM")) + u16(42) + u32(16) + zeros(8) + u16(3) +
           tiff_entry(little, 254, 4, 0) + tiff_entry(little, 256, 3, w) + tiff_entry(little, 257, 4, h) + u32(0);
}

std::string exr_attribute(const std::string& name, const std::string& type, const std::string& value) {
    // Name and type end with a zero byte, and the length allows a reader to skip attributes it
    // does not want.
    return name + '\0' + type + '\0' + le32(static_cast<std::uint32_t>(value.size())) + value;
}

std::string exr_head() { return le32(20000630) + std::string("\x02\0\0\0", 4); }

// File names must differ, since the cache goes by path and a repeated name could give a hit where
// a first read is expected. Some extensions are upper case to show that case does not matter.
std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    // 8 signature bytes, 4 length, 4 type and two 4-byte sizes make 24.
    out.push_back({"a.png", png(640, 480), 640, 480, 24});
    out.push_back({"a.apng", png(3, 70000), 3, 70000, 24});
    const std::string j = jpeg(1920, 1080);
    out.push_back({"photo.jpg", j, 1920, 1080, j.find("\xFF\xC2") + 9});
    out.push_back({"b.jpeg", j, 1920, 1080, j.find("\xFF\xC2") + 9});
    out.push_back({"c.jfif", j, 1920, 1080, j.find("\xFF\xC2") + 9});
    out.push_back({"a.gif", "GIF89a" + le16(320) + le16(200) + zeros(3), 320, 200, 10});
    out.push_back({"b.gif", "GIF87a" + le16(1) + le16(65535), 1, 65535, 10});
    out.push_back(whole("lossy.webp", webp("VP8 ", std::string("\x30\x01\x00\x9D\x01\x2A", 6) + le16(16383) + le16(1)),
                        16383, 1));
    // Both sizes are stored less one in 14 bits each, so 99 and 49 mean 100 x 50. They end at 20 +
    // 1 + 4 = 25 bytes.
    out.push_back({"lossless.webp", webp("VP8L", "\x2F" + le32((99u) | (49u << 14)) + zeros(4)), 100, 50, 25});
    // Sizes are 24-bit little-endian, again less one: FF FF 00 is 65535 and gives 65536, 01 02 00
    // is 513 and gives 514.
    out.push_back(whole(
        "extended.webp",
        webp("VP8X", std::string("\x10\0\0\0", 4) + std::string("\xFF\xFF\x00", 3) + std::string("\x01\x02\x00", 3)),
        65536, 514));
    out.push_back({"a.tif", tiff(true, 300, 200), 300, 200, 16 + 2 + 36});
    out.push_back({"B.TIFF", tiff(false, 7000, 70000), 7000, 70000, 16 + 2 + 36});
    // A negative height marks rows stored from the top down; the size reported is its absolute
    // value.
    out.push_back({"v3.bmp",
                   "BM" + zeros(12) + le32(40) + le32(800) + le32(static_cast<std::uint32_t>(-600)) + zeros(28), 800,
                   600, 26});
    out.push_back(whole("core.bmp", "BM" + zeros(12) + le32(12) + le16(16) + le16(9), 16, 9));
    // A zero byte stands for 256. The larger second entry wins over the 16 x 16 one, so both must
    // be read: 6 + 2 * 16 = 38 bytes.
    out.push_back(
        {"a.ico",
         std::string("\0\0\1\0\2\0", 6) + "\x10\x10" + zeros(14) + std::string("\0\0", 2) + zeros(14) + zeros(40), 256,
         256, 38});
    out.push_back(
        {"a.tga", std::string("\0\0\x02", 3) + zeros(9) + le16(123) + le16(45) + "\x18\x20" + zeros(100), 123, 45, 18});
    // Height is stored first, so 64 then 128 is an image 128 wide.
    out.push_back({"a.dds", "DDS " + le32(124) + le32(0x1007) + le32(64) + le32(128) + zeros(108), 128, 64, 20});
    const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 30 +X 40\n";
    out.push_back(whole("a.hdr", hdr, 40, 30));
    // The axis letter decides which number is the width, not its position.
    out.push_back(whole("rotated.HDR", "#?RGBE\n\n+X 7 -Y 9\n", 7, 9));
    // Window bounds are inclusive and may be negative: 89 - (-10) + 1 = 100 wide, 49 - 0 + 1 = 50
    // high.
    const std::string exr =
        exr_head() + exr_attribute("channels", "chlist", "R\0" + zeros(16) + '\0') +
        exr_attribute("compression", "compression", std::string(1, '\0')) +
        exr_attribute("dataWindow", "box2i", le32(static_cast<std::uint32_t>(-10)) + le32(0) + le32(89) + le32(49)) +
        std::string(1, '\0');
    out.push_back({"a.exr", exr, 100, 50, exr.size() - 1});
    const std::string ppm = "P6\n# made by hand\n3 2\n255\n";
    // The byte after the height is needed too, because without it the number might go on.
    out.push_back({"a.ppm", ppm + zeros(18), 3, 2, ppm.find("2\n") + 2});
    out.push_back({"a.pbm", "P1 5 7 " + std::string(35, '0'), 5, 7, 7});
    out.push_back({"a.pgm", "P5\t12\r\n11 65535\n", 12, 11, 10});
    out.push_back(whole("a.pnm", "P3\n1 1\n", 1, 1));
    out.push_back(whole("a.pam", "P7\nWIDTH 4\nHEIGHT 9\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", 4, 9));
    out.push_back({"a.ff", "farbfeld" + be32(33) + be32(44) + zeros(8), 33, 44, 16});
    out.push_back(whole("a.qoi", "qoif" + be32(5) + be32(6) + std::string("\x04\x00", 2), 5, 6));
    return out;
}

}  // namespace

TEST(ImageDimensions, EachFormatFromItsHeader) {
    TempDir dir;
    ImageDimCache cache;
    for (const auto& f : fixtures()) {
        const auto result = cache.read_image_dimensions(dir.write(f.file, f.bytes));
        ASSERT_TRUE(result) << f.file << ": " << result.error().display_chain();
        EXPECT_EQ(result->width, f.width) << f.file;
        EXPECT_EQ(result->height, f.height) << f.file;
        EXPECT_FALSE(result->cache_hit) << f.file;
    }
}

// Tests both sides of `needed`: that many bytes succeed, and each shorter prefix down to the empty
// file fails.
TEST(ImageDimensions, TruncatedHeadersFail) {
    TempDir dir;
    ImageDimCache cache;
    for (const auto& f : fixtures()) {
        // `substr` would silently clip a value beyond the end, so a wrong sample is caught here.
        ASSERT_LE(f.needed, f.bytes.size()) << f.file;
        EXPECT_TRUE(cache.read_image_dimensions(dir.write("ok-" + f.file, f.bytes.substr(0, f.needed)))) << f.file;
        for (std::size_t n = 0; n < f.needed; ++n) {
            // The number goes in front so the extension stays intact and each cut has its own
            // path.
            const auto path = dir.write(std::to_string(n) + "-" + f.file, f.bytes.substr(0, n));
            const auto result = cache.read_image_dimensions(path);
            ASSERT_FALSE(result) << f.file << " cut at " << n;
            EXPECT_EQ(result.error().message(), "read image dimensions failed: " + path.string());
            EXPECT_EQ(result.error().causes().size(), 1u);
        }
    }
}

TEST(ImageDimensions, GarbageFails) {
    TempDir dir;
    ImageDimCache cache;
    // A fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    for (const auto& f : fixtures()) {
        for (std::size_t length : {64u, 4096u}) {
            std::string garbage(length, '\0');
            for (auto& c : garbage) c = static_cast<char>(random());
            const auto path = dir.write(std::to_string(length) + "-" + f.file, garbage);
            EXPECT_FALSE(cache.read_image_dimensions(path)) << f.file;
        }
        // The right bytes under the wrong name are garbage to that name's reader.
        const auto swapped = dir.write("png-as-" + f.file, f.file.ends_with("png") ? jpeg(1, 1) : png(1, 1));
        // Both a.png and a.apng end in "png" and get JPEG bytes; the rest get a PNG.
        EXPECT_FALSE(cache.read_image_dimensions(swapped)) << f.file;
    }
    EXPECT_EQ(cache.size(), 0u);
}

TEST(ImageDimensions, HostileHeadersStopWithinTheirBudget) {
    struct Case {
        std::string file;
        std::string bytes;
        std::string reason;
    };
    // 20000 empty segments of 4 bytes each put 80000 bytes before the frame, more than the 64 KiB
    // allowed.
    std::string tiny_segments = kSoi;
    for (int i = 0; i < 20000; ++i) tiny_segments += jpeg_segment(0xFE, "");
    // The oversized TIFF and ICO directories really are present in the files, so the limit stops
    // them and not the end of the file. The endless number fails earlier, as soon as it is out of
    // range. The empty window spans 4 - 5 + 1 = 0 columns.
    const Case cases[] = {
        {"segments.jpg", tiny_segments + jpeg_frame(1, 1), "image header larger than 64 KiB"},
        {"fill.jpg", kSoi + std::string(100000, '\xFF'), "image header larger than 64 KiB"},
        {"huge-directory.tif", "II" + le16(42) + le32(8) + le16(65535) + zeros(800000),
         "image header larger than 64 KiB"},
        {"huge-directory.ico", std::string("\0\0\1\0\xFF\xFF", 6) + zeros(1100000), "image header larger than 64 KiB"},
        {"far-attribute.exr", exr_head() + "x" + '\0' + "y" + '\0' + le32(0xFFFFFFF0), "unexpected end of file"},
        {"long-number.ppm", "P6 " + std::string(100000, '9'), "image size out of range"},
        {"blank.ppm", "P6 " + std::string(100000, ' '), "image header larger than 64 KiB"},
        {"endless.hdr", "#?RADIANCE\n" + std::string(100000, 'x'), "image header larger than 64 KiB"},
        {"zero.png", png(0, 5), "image has no pixels"},
        {"empty-window.exr",
         exr_head() + exr_attribute("dataWindow", "box2i", le32(5) + le32(0) + le32(4) + le32(0)) +
             std::string(1, '\0'),
         "OpenEXR dataWindow is empty"},
    };
    TempDir dir;
    ImageDimCache cache;
    for (const auto& c : cases) {
        const auto result = cache.read_image_dimensions(dir.write(c.file, c.bytes));
        ASSERT_FALSE(result) << c.file;
        ASSERT_EQ(result.error().causes().size(), 1u) << c.file;
        EXPECT_EQ(result.error().causes()[0], c.reason) << c.file;
    }
}

TEST(ImageDimensions, JpegWalkSeeksOverSegmentBodies) {
    std::string big = kSoi;
    // 65533 is the largest body the length field can express. Twenty of them exceed 1.3 MB, far
    // over 64 KiB, so reading succeeds only if skipped bodies do not count.
    for (int i = 0; i < 20; ++i) big += jpeg_segment(0xE1, std::string(65533, 'e'));
    big += jpeg_frame(4000, 3000);
    TempDir dir;
    ImageDimCache cache;
    const auto result = cache.read_image_dimensions(dir.write("big-exif.jpg", big));
    ASSERT_TRUE(result) << result.error().display_chain();
    EXPECT_EQ(result->width, 4000u);
    EXPECT_EQ(result->height, 3000u);
}

TEST(ImageDimensions, ExtensionsOutsideTheTableFail) {
    TempDir dir;
    ImageDimCache cache;
    // The bytes are a valid PNG each time, so the name alone causes the failure. Only the last
    // extension counts, and it may be absent or empty.
    for (const std::string name : {"a.avif", "a.svg", "a.heic", "png", "a.png.txt", "a."}) {
        const auto path = dir.write(name, png(10, 10));
        const auto result = cache.read_image_dimensions(path);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), "read image dimensions failed: " + path.string());
    }
    EXPECT_EQ(cache.size(), 0u);
}

// Thumbnail preparation on real files: sizes and roundings, the side list, the content-addressed
// cache and its reuse, pass-through of GIF and SVG, formats by content, and the refusals in their
// order.

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <chrono>
#include <cmath>

#include "base/hash/digest.hpp"
#include "base/image/image.hpp"
#include "format_samples.hpp"
#include "lumora/cache_path.hpp"
#include "lumora/prepare_assets.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace sfs = std::filesystem;
using base::image::Image;
using vnkn_serve::lumora_thumbs::LumoraPrepareAssetsForm;
using vnkn_serve::lumora_thumbs::LumoraPrepareAssetsOut;
using vnkn_serve::lumora_thumbs::LumoraThumbsError;

Image flat(std::uint32_t w, std::uint32_t h) {
    Image image{w, h, 3, std::string(std::size_t{w} * h * 3, '\0')};
    // Each pixel gets the channel values 40, 100 and 160.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<char>(i % 3 * 60 + 40);
    return image;
}

std::string png(std::uint32_t w, std::uint32_t h) { return *base::image::encode_png(flat(w, h)); }

std::string jpeg(std::uint32_t w, std::uint32_t h) {
    const Image image = flat(w, h);
    std::string out;
    // The encoder hands over its output in pieces, so the callback appends to the string passed as
    // context. The lambda captures nothing because the library takes a plain function pointer. The
    // 90 is the JPEG quality.
    stbi_write_jpg_to_func(
        [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); }, &out,
        static_cast<int>(w), static_cast<int>(h), 3, image.pixels.data(), 90);
    return out;
}

// A 2 x 2 GIF.
std::string gif() {
    const unsigned char bytes[] = {'G', 'I', 'F', '8',  '9', 'a', 2, 0,    2,    0,    0xA1, 0,    0, 0xFF,
                                   0,   0,   0,   0xFF, 0,   0,   0, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0,
                                   0,   0,   2,   0,    2,   0,   0, 2,    3,    0x44, 0x34, 0x05, 0, 0x3B};
    // The length is given because the bytes contain zeros, at which a C string would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

struct WebpInfo {
    int width = 0, height = 0;
    bool has_alpha = false;
};

// Reads the picture's header, not its pixels. An unreadable, empty or non-WebP file gives zero
// sizes, so a comparison with an expected size fails.
WebpInfo webp_info(const std::string& path) {
    const std::string bytes = test_support::TempDir::slurp(path);
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &f) != VP8_STATUS_OK) return {};
    return {f.width, f.height, f.has_alpha != 0};
}

class LumoraThumbs : public ::testing::Test {
protected:
    // Each test gets its own fixture and with it a new folder and an empty cache. `cache` is
    // derived from `dir` and must stay declared after it.
    test_support::TempDir dir{"quillo-thumbs"};
    sfs::path cache = dir / "cache";

    std::string file(const std::string& name, const std::string& bytes) const {
        return dir.write(name, bytes).string();
    }

    // Calls the preparation directly, without a service. An empty `root` stands for the fixture's
    // cache, so a test of a blank root has to pass spaces.
    std::expected<LumoraPrepareAssetsOut, LumoraThumbsError> prepare(
        std::vector<std::pair<std::string, std::vector<std::uint32_t>>> items, std::string root = {}) const {
        LumoraPrepareAssetsForm form{root.empty() ? cache.string() : root, {}};
        for (auto& [path, sides] : items) form.items.push_back({path, sides});
        return vnkn_serve::lumora_thumbs::prepare_assets(form);
    }
};

TEST_F(LumoraThumbs, SizesKeepTheAspectAndNeverEnlarge) {
    // The longer edge is brought to the side and the other is rounded. 900 x 600 at 200 gives
    // 133.3, so 133; 4 x 2 at 3 gives 1.5, so 2; 1000 x 1 at 10 gives 0.01, which is raised to 1.
    // A picture already within the side, like 500 x 300 at 1000, keeps its size.
    struct Case {
        std::string name, bytes;
        std::vector<std::uint32_t> sides;
        std::vector<std::pair<int, int>> sizes;  // one per distinct non-zero side, ascending
    } cases[] = {
        {"landscape.jpg", jpeg(4000, 3000), {1000}, {{1000, 750}}},
        {"portrait.jpg", jpeg(3000, 4000), {1000}, {{750, 1000}}},
        {"square.jpg", jpeg(1000, 1000), {300}, {{300, 300}}},
        {"small.png", png(500, 300), {200, 1000}, {{200, 120}, {500, 300}}},
        {"line.png", png(1000, 1), {10}, {{10, 1}}},
        {"third.png", png(3, 2), {2}, {{2, 1}}},
        {"half.png", png(4, 2), {3}, {{3, 2}}},
        {"sides.png", png(900, 600), {800, 0, 200, 800}, {{200, 133}, {800, 533}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.bytes);
        auto out = prepare({{path, c.sides}});
        ASSERT_TRUE(out.has_value()) << out.error().message;
        ASSERT_EQ(out->items.size(), 1u);
        const auto& asset = out->items[0];
        EXPECT_EQ(asset.local_path, path);
        ASSERT_EQ(asset.variants.size(), c.sizes.size());
        // Builds the expected list from the request: zeros go, the rest is sorted and each value
        // kept once, so {800, 0, 200, 800} becomes {200, 800}. Sorting comes first because
        // `std::unique` removes only neighbours.
        std::vector<std::uint32_t> sides(c.sides);
        std::erase(sides, 0u);
        std::sort(sides.begin(), sides.end());
        sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
        const std::string hash = base::hash::sha256_hex(c.bytes);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const auto& v = asset.variants[i];
            EXPECT_EQ(v.max_side, sides[i]);
            EXPECT_EQ(v.content_type, "image/webp");
            EXPECT_FALSE(v.passthrough);
            // The name carries the requested side, not the resulting width: "small.png" at 1000 is
            // stored as "-1000-" although the picture is 500 wide.
            EXPECT_EQ(v.path, (cache / hash.substr(0, 2) / hash.substr(2, 2) /
                               (hash + "-" + std::to_string(sides[i]) + "-webp80.webp"))
                                  .string());
            const WebpInfo info = webp_info(v.path);
            EXPECT_EQ(std::pair(info.width, info.height), c.sizes[i]);
            EXPECT_FALSE(info.has_alpha);
        }
    }
    // Nothing but the cache files lies in the cache.
    for (const auto& entry : sfs::recursive_directory_iterator(cache)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(entry.path().string().ends_with("-webp80.webp")) << entry.path();
        }
    }
}

// Images of one request are converted side by side, more of them than a batch holds: the answer
// keeps the request's order, and a failing item stops the call once the items before it are stored,
// nothing being written for the items after it, in its batch or later.
TEST_F(LumoraThumbs, ManyImagesAnswerInOrderAndAFailureStopsTheLaterOnes) {
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> items;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::string name = "p" + std::to_string(i) + (i % 7 == 3 ? ".gif" : ".png");
        // Six of the forty items, 3, 10, 17 and so on up to 38, are GIFs that need no conversion,
        // mixed among PNGs. The PNGs all differ in size, so results put in the wrong place would
        // show.
        items.push_back({file(name, i % 7 == 3 ? gif() : png(20 + i, 10 + i)), {8, 30}});
    }
    auto out = prepare(items);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    ASSERT_EQ(out->items.size(), items.size());
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const auto& asset = out->items[i];
        EXPECT_EQ(asset.local_path, items[i].first);
        ASSERT_EQ(asset.variants.size(), 2u);
        if (i % 7 == 3) {
            EXPECT_TRUE(asset.variants[0].passthrough);
            continue;
        }
        const WebpInfo small = webp_info(asset.variants[0].path), large = webp_info(asset.variants[1].path);
        // The 10.0 makes the division one of doubles. For i = 20 the picture is 40 x 30, and its
        // height becomes 30 * 8 / 40 = 6.
        EXPECT_EQ(std::pair(small.width, small.height),
                  std::pair(8, static_cast<int>(std::lround((10.0 + i) * 8 / (20 + i)))));
        // Images up to 30 wide keep their size.
        const std::pair<int, int> large_size =
            20 + i <= 30 ? std::pair(static_cast<int>(20 + i), static_cast<int>(10 + i))
                         : std::pair(30, static_cast<int>(std::lround((10.0 + i) * 30 / (20 + i))));
        // For i = 20 the height is 30 * 30 / 40 = 22.5, and `std::lround` takes halves away from
        // zero, so 23 is expected.
        EXPECT_EQ(std::pair(large.width, large.height), large_size);
    }
    std::string damaged = png(64, 64);
    // The signature and the header chunk take the first 33 bytes and stay intact, as does the
    // file's length, so the file still looks like a PNG and fails in decoding.
    damaged.replace(40, 20, std::string(20, '\x55'));
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> failing;
    std::vector<std::string> sources;
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Each source has its own width and thus its own hash. With equal pictures, the file of an
        // earlier item would make a later one look written.
        sources.push_back(i == 5 ? damaged : png(70 + i, 50));
        failing.push_back({file("f" + std::to_string(i) + ".png", sources.back()), {16}});
    }
    auto stopped = prepare(failing, (dir / "other-cache").string());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().code, "decode");
    // Items 0 to 4 must have their files and 6 to 11 must not. Item 5, the damaged one, is left
    // out of the check.
    for (std::uint32_t i = 0; i < sources.size(); ++i) {
        if (i == 5) continue;
        const auto path =
            vnkn_serve::lumora_thumbs::cache_file_path(dir / "other-cache", base::hash::sha256_hex(sources[i]), 16);
        EXPECT_EQ(sfs::exists(path), i < 5) << i;
    }
}

TEST_F(LumoraThumbs, CacheFilesAreReusedAndRedoneWhenMissingOrEmpty) {
    // Two files with equal bytes under different names and folders, to show that the cache goes by
    // content.
    const std::string a = file("a.png", png(300, 200)), copy = file("copy/b.png", png(300, 200));
    auto first = prepare({{a, {50, 100, 150}}});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    const auto& variants = first->items[0].variants;
    // Moved back in time, so that a rewrite shows whatever the clock's granularity.
    const auto old = sfs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& v : variants) sfs::last_write_time(v.path, old);

    auto second = prepare({{a, {50, 100, 150}}, {copy, {150}}});
    ASSERT_TRUE(second.has_value());
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(second->items[0].variants[i].path, variants[i].path);
        // An unchanged write time proves that the file was reused and not written again with the
        // same content.
        EXPECT_EQ(sfs::last_write_time(variants[i].path), old);
    }
    // An equal file elsewhere shares them.
    EXPECT_EQ(second->items[1].variants[0].path, variants[2].path);

    sfs::remove(variants[0].path);
    // Leaves the file in place with no bytes. Its mere existence must not count as a hit, or an
    // empty picture would be served from then on.
    std::ofstream(variants[1].path, std::ios::trunc).close();
    auto third = prepare({{a, {50, 100, 150}}});
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(webp_info(variants[0].path).width, 50);
    EXPECT_EQ(webp_info(variants[1].path).width, 100);
    // The redoing goes file by file: the third side was intact and stays untouched while the other
    // two are made again.
    EXPECT_EQ(sfs::last_write_time(variants[2].path), old);
}

TEST_F(LumoraThumbs, GifAndSvgPassThroughByExtensionOthersByContent) {
    // The folder must exist, since the system resolves "sub/.." only through a real folder.
    sfs::create_directories(dir / "sub");
    // Neither this text nor the bytes of the next file are a valid picture. They pass because the
    // extension alone decides here, in upper case too.
    const std::string damaged_gif = file("photo.GIF", "not a gif at all");
    const std::string svgz = file("icon.SVGZ", "\x1f\x8b junk");
    const std::string png_named_gif = file("x.gif", png(20, 10));
    // The opposite case: GIF content under a PNG name is not passed through but decoded and stored
    // as WebP.
    const std::string gif_named_png = file("x.png", gif());
    auto out = prepare(
        {{(dir / "sub/../photo.GIF").string(), {64, 32}}, {svgz, {16}}, {png_named_gif, {8}}, {gif_named_png, {8}}});
    ASSERT_TRUE(out.has_value()) << out.error().message;
    struct Expect {
        std::string path, type;
        bool passthrough;
    } expected[] = {{damaged_gif, "image/gif", true},
                    {svgz, "image/svg+xml", true},
                    {png_named_gif, "image/gif", true},
                    {"", "image/webp", false}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (const auto& v : out->items[i].variants) {
            // The converted file's path depends on its hash, so the last row leaves it empty and
            // only type and flag are compared.
            if (!expected[i].path.empty()) {
                EXPECT_EQ(v.path, expected[i].path);
            }
            EXPECT_EQ(v.content_type, expected[i].type);
            EXPECT_EQ(v.passthrough, expected[i].passthrough);
        }
    }
    // The request's path comes back as it was sent, with "sub/..", while the variant's path
    // checked above is the cleaned one.
    EXPECT_EQ(out->items[0].local_path, (dir / "sub/../photo.GIF").string());
    // A file passed through still gets one variant per side, in ascending order: 64 and 32 come
    // back as 32 and 64, both naming the same file.
    EXPECT_EQ(out->items[0].variants.size(), 2u);
    EXPECT_EQ(out->items[0].variants[0].max_side, 32u);
    // The picture is 2 x 2 and is not enlarged to the side of 8.
    EXPECT_EQ(webp_info(out->items[3].variants[0].path).width, 2);
}

TEST_F(LumoraThumbs, TransparentPixelsKeepTheirStoredColour) {
    Image rgba{40, 40, 4, {}};
    // The first 800 pixels, 20 rows of 40, are red with alpha 0, the rest opaque blue. The length
    // of 4 is needed because the first literal ends in a zero byte that would otherwise be lost.
    for (int i = 0; i < 40 * 40; ++i)
        rgba.pixels += i < 800 ? std::string("\xc8\x14\x14\x00", 4) : std::string("\x14\x14\xc8\xff", 4);
    const std::string path = file("clear.png", *base::image::encode_png(rgba));
    auto out = prepare({{path, {40}}});
    ASSERT_TRUE(out.has_value()) << out.error().message;
    const std::string bytes = test_support::TempDir::slurp(out->items[0].variants[0].path);
    int w = 0, h = 0;
    std::unique_ptr<uint8_t, decltype(&WebPFree)> rgb(
        WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h), &WebPFree);
    ASSERT_TRUE(rgb);
    EXPECT_FALSE(webp_info(out->items[0].variants[0].path).has_alpha);
    // Row 5, column 20, well inside the transparent half. Alpha is dropped and not blended, so the
    // stored red (200, 20, 20) must appear; over black or white it would be far off. The margin of
    // 12 allows for lossy compression.
    const uint8_t* top = rgb.get() + (5 * 40 + 20) * 3;
    EXPECT_NEAR(top[0], 200, 12);
    EXPECT_NEAR(top[1], 20, 12);
    EXPECT_NEAR(top[2], 20, 12);
}

TEST_F(LumoraThumbs, EveryReadFormatConverts) {
    namespace fs = format_samples;
    Image rgba{6, 4, 4, std::string(6 * 4 * 4, '\x80')};
    const std::string files[] = {
        fs::tiff_of(flat(6, 4)),
        fs::qoi_of(rgba),
        fs::exr_of(6, 4, std::vector<float>(72, 0.25f)),
        fs::ico_of({fs::icon_bitmap_of(flat(6, 4), {})}),
        fs::dds_bgra_of(rgba),
        fs::farbfeld_of(rgba),
    };
    int n = 0;
    for (const auto& bytes : files) {
        // The extension ".img" names no format, so each file has to be recognised by its content.
        const std::string path = file("image" + std::to_string(n++) + ".img", bytes);
        auto out = prepare({{path, {3}}});
        ASSERT_TRUE(out.has_value()) << path << ": " << out.error().message;
        // Each source is 6 wide, so a width of 3 shows that it was really decoded and scaled.
        EXPECT_EQ(webp_info(out->items[0].variants[0].path).width, 3);
    }
}

TEST_F(LumoraThumbs, RefusalsInTheirOrder) {
    const std::string good = file("good.png", png(30, 20));
    const std::string as_file = file("plain-file", "x");
    const std::string folder = (dir / "folder").string();
    sfs::create_directories(folder);
    // The literal starts with zero bytes, so its length is given explicitly.
    const std::string avif = file("a.avif", std::string("\0\0\0\x1c", 4) + "ftypavif" + std::string(40, '\0'));
    const std::string png_bytes = png(64, 64);
    std::string damaged = png_bytes;
    damaged.replace(40, 20, std::string(20, '\x55'));
    const std::string damaged_file = file("damaged.png", damaged), cut = file("cut.png", png_bytes.substr(0, 60));
    const std::string missing = (dir / "missing.png").string();
    // Where two things are wrong, the case fixes which is reported: a missing file with no sides
    // answers `not_found`, so the file is checked before the sides. An empty root means the
    // fixture's cache, and an empty message means that only the "decode: " prefix is compared.
    struct Case {
        std::string root;
        std::vector<std::pair<std::string, std::vector<std::uint32_t>>> items;
        std::string code, message;
    } cases[] = {
        {"  ", {{good, {10}}}, "invalid", "cacheRoot required"},
        {"", {{good, {0, 0}}}, "invalid", "maxSides empty or all zero"},
        {"", {{good, {}}}, "invalid", "maxSides empty or all zero"},
        {"", {{folder, {10}}, {good, {10}}}, "not_found", "not a file: " + folder},
        {"", {{missing, {}}}, "not_found", "not a file: " + missing},
        {"", {{avif, {10}}}, "decode", ""},
        {"", {{damaged_file, {10}}}, "decode", ""},
        {"", {{cut, {10}}}, "decode", ""},
    };
    for (const auto& c : cases) {
        auto out = prepare(c.items, c.root);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().code, c.code);
        if (c.message.empty()) {
            EXPECT_TRUE(out.error().message.starts_with("decode: ")) << out.error().message;
        } else {
            EXPECT_EQ(out.error().message, c.message);
        }
    }
    // A root that is a plain file cannot be made a folder. Only the start of the message is
    // compared, as the rest is not fixed by this test.
    auto file_root = prepare({{good, {10}}}, as_file);
    ASSERT_FALSE(file_root.has_value());
    EXPECT_EQ(file_root.error().code, "io");
    EXPECT_TRUE(file_root.error().message.starts_with("mkdir cacheRoot " + as_file + ": "))
        << file_root.error().message;
    // The first failing item ends the call; what earlier items wrote stays.
    auto partly = prepare({{good, {10}}, {folder, {10}}, {file("later.png", png(9, 9)), {5}}});
    ASSERT_FALSE(partly.has_value());
    // Encoding the same picture again gives the same bytes, so this hash is that of "good.png".
    const std::string hash = base::hash::sha256_hex(png(30, 20));
    EXPECT_TRUE(sfs::exists(vnkn_serve::lumora_thumbs::cache_file_path(cache, hash, 10)));
    EXPECT_FALSE(sfs::exists(vnkn_serve::lumora_thumbs::cache_file_path(cache, base::hash::sha256_hex(png(9, 9)), 5)));
    // An empty list with a good root answers nothing, but makes the root.
    auto empty = prepare({}, (dir / "new/root").string());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->items.empty());
    EXPECT_TRUE(sfs::is_directory(dir / "new/root"));
}

TEST_F(LumoraThumbs, AnEncoderRefusalIsAResizeError) {
    const std::string wide = file("wide.png", png(16400, 2));
    // A WebP picture may be at most 16383 pixels on an edge. The side of 20000 is larger than the
    // picture, so it is not scaled down and reaches the encoder at its full 16400. The encoder's
    // refusal is reported under the code "resize".
    auto out = prepare({{wide, {20000}}});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().code, "resize");
    EXPECT_EQ(out.error().message, "encode webp: libwebp refused the picture: bad picture dimension");
}

}  // namespace

/*
 * Drives the file-system media backend with real files in temporary folders and a local HTTP
 * server, covering thumbnails, copies into the dist folder, file and image tests and the cache of
 * remote downloads. png_of makes the input images, and files_below counts what a call left on
 * disk, so a test can show that a repeat wrote nothing new or that a failure left nothing behind.
 * The remote tests share RemoteSite, which joins a server, a backend allowed to reach it and a
 * cache folder. The server's request log then tells whether an answer came from the cache or from
 * the network.
 */
#include "fs_media_backend/fs_media_backend.hpp"

#include <gtest/gtest.h>

#include "base/hash/digest.hpp"
#include "base/http/test_server.hpp"
#include "base/image/image.hpp"
#include "support/temp_dir.hpp"

namespace fs_media_backend_test {

using base::image::Image;
using vantle_publish::fs_media_backend::FsMediaBackend;
using vantle_publish::fs_media_backend::RemoteFetchSettings;
using vantle_publish_core::engine::ImageSize;
namespace fs = std::filesystem;

// Makes a plain grey image of three channels. The pixel string must hold w * h * 3 bytes, and
// widening w first keeps that product out of 32-bit arithmetic.
std::string png_of(std::uint32_t w, std::uint32_t h) {
    Image image{w, h, 3, std::string(std::size_t{w} * h * 3, '\x80')};
    return *base::image::encode_png(image);
}

// Uses the error_code overloads, so a folder that was never created counts as 0 files instead of
// throwing. An error while stepping also ends the loop, with the count reached so far.
std::size_t files_below(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        n += it->is_regular_file();
    return n;
}

TEST(FsMediaBackend, ThumbnailBoxes) {
    test_support::TempDir dir;
    const FsMediaBackend backend;
    // The expected box is width, height and scale. A width limit of 100 on 400x300 gives 100 / 400
    // = 0.25 and so a height of 75. With two limits the smaller ratio wins: 400x200 in 100x100 has
    // 0.25 and 0.5, giving 100x50. Limits beyond the source never enlarge it, so the scale stays
    // at 1.
    struct Case {
        std::uint32_t sw, sh;
        std::optional<std::uint32_t> w, h;
        ImageSize box;
    } cases[] = {
        {400, 300, 100, std::nullopt, {100, 75, 0.25f}},
        {400, 200, 100, 100, {100, 50, 0.25f}},
        {400, 200, std::nullopt, 50, {100, 50, 0.25f}},
        {400, 300, 800, 900, {400, 300, 1.0f}},
        {400, 300, 4000, std::nullopt, {400, 300, 1.0f}},
        {400, 300, std::nullopt, std::nullopt, {400, 300, 1.0f}},
        {300, 400, 100, 100, {75, 100, 0.25f}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path source = dir.write("src" + std::to_string(n) + ".png", png_of(c.sw, c.sh));
        // The counter moves on only here, after both names of the case have used it. Each case
        // needs a fresh output name, because write_thumbnail leaves an existing file alone and the
        // size check would then read an older picture.
        const fs::path output = dir / ("src" + std::to_string(n++) + "-thumb.jpg");
        const auto box = backend.write_thumbnail(source.string(), output.string(), c.w, c.h);
        ASSERT_TRUE(box) << box.error().display_chain();
        EXPECT_EQ(*box, c.box) << c.sw << "x" << c.sh;
        // The size is read back from the written file, so the returned box is checked against the
        // real pixels and not only against the table.
        const auto written = base::image::probe(test_support::TempDir::slurp(output));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->width, c.box.width);
        EXPECT_EQ(written->height, c.box.height);
        // FF D8 FF is how a JPEG starts: the output name decides the format, although the source
        // is a PNG.
        EXPECT_TRUE(test_support::TempDir::slurp(output).starts_with("\xFF\xD8\xFF"));
    }
}

TEST(FsMediaBackend, ThumbnailsOfBadImagesFailAndWriteNothing) {
    test_support::TempDir dir;
    const FsMediaBackend backend;
    const std::string png = png_of(64, 64);
    // Headers announcing 60000 x 60000 pixels, refused before anything is decoded.
    std::string huge_png = png.substr(0, 33);
    // 0xEA60 is 60000, written as a big-endian 32-bit number. In a PNG the width sits at byte 16
    // and the height at byte 20, after the 8-byte signature and the length and type of the first
    // chunk.
    const char side[4] = {0, 0, '\xEA', '\x60'};
    // The explicit count of 4 is needed because side starts with zero bytes and has no terminator.
    huge_png.replace(16, 4, side, 4);
    huge_png.replace(20, 4, side, 4);
    std::string huge_jpeg = *base::image::encode_jpeg(Image{16, 16, 3, std::string(16 * 16 * 3, '\x80')});
    // FF C0 marks a baseline JPEG frame header. Two length bytes and one precision byte follow the
    // marker, so height and width, 16 bits each, start at frame + 5 and are replaced together.
    const auto frame = huge_jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    huge_jpeg.replace(frame + 5, 4, "\xEA\x60\xEA\x60");
    // The cause is a fragment expected somewhere in the error chain. An empty one means that only
    // the outer message is checked, so the test does not settle which check refuses that image.
    struct Case {
        std::string name;
        std::string bytes;
        std::string cause;
    } cases[] = {
        {"cut.png", png.substr(0, png.size() / 2), ""},
        {"huge.png", huge_png, ""},
        {"huge.jpg", huge_jpeg, "image too large: 60000x60000"},
        {"words.png", "not an image", "unrecognised image data"},
    };
    for (const auto& c : cases) {
        const fs::path source = dir.write(c.name, c.bytes);
        const fs::path output = dir / (c.name + "-100x.jpg");
        const auto box = backend.write_thumbnail(source.string(), output.string(), 100, std::nullopt);
        ASSERT_FALSE(box) << c.name;
        EXPECT_EQ(box.error().message(), "open file for thumbnail failed: " + source.string());
        if (!c.cause.empty()) {
            EXPECT_NE(box.error().display_chain().find(c.cause), std::string::npos) << box.error().display_chain();
        }
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
    // A good source with an output extension that cannot be written moves the failure to the
    // writing step, and the message then names the output instead of the source.
    const fs::path source = dir.write("fine.png", png);
    const auto unknown = backend.write_thumbnail(source.string(), (dir / "fine.tga").string(), 10, 10);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "write thumbnail failed: " + (dir / "fine.tga").string());
    // A thumbnail already there stays as it is.
    dir.write("fine-10x.jpg", "kept");
    // Finding the thumbnail already there counts as success, so callers still get a box although
    // nothing is written.
    ASSERT_TRUE(backend.write_thumbnail(source.string(), (dir / "fine-10x.jpg").string(), 10, std::nullopt));
    EXPECT_EQ(dir.read("fine-10x.jpg"), "kept");
}

TEST(FsMediaBackend, DistCopiesAreNamedByContent) {
    test_support::TempDir dir;
    const FsMediaBackend backend;
    const std::string bytes = png_of(4, 4);
    const std::string hex = base::hash::sha256_hex(bytes);
    // The digest is spread over two folder levels: one starting with 3fa9 gives 3/3f/ followed by
    // its first 16 digits.
    const std::string name = hex.substr(0, 1) + "/" + hex.substr(0, 2) + "/" + hex.substr(0, 16);
    const fs::path assets = dir / "dist/assets";
    const auto first = backend.copy_to_dist_media(dir.write("a/one.png", bytes).string(), assets.string(), "/");
    const auto second = backend.copy_to_dist_media(dir.write("b/two.png", bytes).string(), assets.string(), "/");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->public_url, "/assets/media/" + name + ".png");
    EXPECT_EQ(second->public_url, first->public_url);
    EXPECT_EQ(first->dist_file, (assets / "media" / (name + ".png")).string());
    EXPECT_EQ(test_support::TempDir::slurp(first->dist_file), bytes);
    // Two sources with different names and folders but equal bytes share one file.
    EXPECT_EQ(files_below(assets), 1u);

    // A source without an extension keeps the bare dot in its copy's name, so the same bytes now
    // make a second file. The prefix given here takes the place of the leading slash in the URL.
    const auto photo = backend.copy_to_dist_media(dir.write("photo", bytes).string(), assets.string(), "https://cdn.example/");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->public_url, "https://cdn.example/assets/media/" + name + ".");
    EXPECT_TRUE(photo->dist_file.ends_with("."));
    EXPECT_EQ(test_support::TempDir::slurp(photo->dist_file), bytes);
    EXPECT_EQ(files_below(assets), 2u);

    const auto missing = backend.copy_to_dist_media((dir / "gone.png").string(), assets.string(), "/");
    ASSERT_FALSE(missing);
}

TEST(FsMediaBackend, ExistenceAndImageTests) {
    test_support::TempDir dir;
    const FsMediaBackend backend;
    dir.mkdir("folder");
    // A folder counts as existing too; the test is not limited to regular files.
    EXPECT_TRUE(backend.file_exists((dir / "folder").string()));
    EXPECT_FALSE(backend.file_exists((dir / "none").string()));
    // None of these files exist, so the answer rests on the name alone. The case of the extension
    // does not matter.
    for (const char* image : {"a.png", "a.svg", "b/c.JPG"}) EXPECT_TRUE(backend.is_image(image)) << image;
    for (const char* other : {"a.txt", "name", "a."}) EXPECT_FALSE(backend.is_image(other)) << other;
    const fs::path png = dir.write("size.png", png_of(7, 5));
    EXPECT_EQ(backend.image_dimensions(png.string()).value_or(ImageSize{}), (ImageSize{7, 5}));
}

// The request handler captures this and reads png on each call, so a RemoteSite has to stay at one
// address while its server runs.
struct RemoteSite {
    test_support::TempDir dir;
    std::unique_ptr<base::http::TestServer> server;
    std::unique_ptr<FsMediaBackend> backend;
    std::string png = png_of(12, 9);

    RemoteSite() {
        auto started = base::http::TestServer::start([this](const base::http::Request& request) {
            base::http::TestReply reply;
            const std::string_view path = request.head.path();
            // Both paths answer with the same PNG bytes, which lets a test separate what the URL
            // says from what the content is.
            if (path == "/a.png" || path == "/no-extension") {
                reply.body = png;
            } else if (path == "/blob") {
                reply.body = "plain words";
            } else if (path == "/big") {
                // 5000 bytes exceed the limit of 4096 given to the backend below.
                reply.body = std::string(5000, 'x');
            } else {
                reply.status = 404;
                reply.body = "<html>not found</html>";
            }
            return reply;
        });
        // A constructor cannot use the ASSERT macros, which return from the function. A failed
        // start therefore leaves server null, and each remote test asserts on it before doing
        // anything else.
        EXPECT_TRUE(started);
        if (!started) return;
        server = std::move(*started);
        // The allow-list entry contains the port, which is known only once the server runs, so the
        // backend has to be built after it.
        backend = std::make_unique<FsMediaBackend>(
            RemoteFetchSettings{{"127.0.0.1:" + std::to_string(server->port())}, {}, 4096});
    }
    fs::path cache() const { return dir / "external"; }
    std::size_t requests_for(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.head.path() == path;
        return n;
    }
};

TEST(FsMediaBackend, RemoteImagesAreFetchedOnce) {
    RemoteSite site;
    ASSERT_TRUE(site.server);
    const std::string url = site.server->url("/a.png");
    // Cached files are named by the digest of the URL, unlike dist copies, which are named by
    // their bytes.
    const std::string hex = base::hash::sha256_hex(url);
    const std::string stem = hex.substr(0, 1) + "/" + hex.substr(0, 2) + "/" + hex.substr(0, 16);
    for (int round = 0; round < 2; ++round) {
        const auto info = site.backend->cache_remote_url(url, site.cache().string(), "/");
        ASSERT_TRUE(info) << info.error().display_chain();
        EXPECT_EQ(info->url, "/assets/external/" + stem + ".png");
        EXPECT_EQ(info->width, 12u);
        EXPECT_EQ(info->height, 9u);
        // The count must still be 1 after the second round: the URL and both dimensions then come
        // from the cached file without another request.
        EXPECT_EQ(site.requests_for("/a.png"), 1u) << round;
    }
    EXPECT_EQ(test_support::TempDir::slurp(site.cache() / (stem + ".png")), site.png);
    // The extension comes from the bytes, not from the URL.
    const auto sniffed = site.backend->cache_remote_url(site.server->url("/no-extension"), site.cache().string(), "/");
    ASSERT_TRUE(sniffed);
    EXPECT_TRUE(sniffed->url.ends_with(".png"));
    // The same picture under two URLs is stored twice, since the name depends on the URL.
    EXPECT_EQ(files_below(site.cache()), 2u);
}

TEST(FsMediaBackend, RemoteFilesOfUnknownTypeAreFetchedEachTime) {
    RemoteSite site;
    ASSERT_TRUE(site.server);
    const std::string url = site.server->url("/blob");
    const std::string hex = base::hash::sha256_hex(url);
    const std::string stem = hex.substr(0, 1) + "/" + hex.substr(0, 2) + "/" + hex.substr(0, 16);
    // The round number doubles as the expected request count. The bytes match no known type, so
    // the file has no extension and no width, and the second call goes to the server again.
    for (std::size_t round = 1; round <= 2; ++round) {
        const auto info = site.backend->cache_remote_url(url, site.cache().string(), "/");
        ASSERT_TRUE(info) << info.error().display_chain();
        EXPECT_EQ(info->url, "/assets/external/" + stem);
        EXPECT_EQ(info->width, std::nullopt);
        EXPECT_EQ(site.requests_for("/blob"), round);
    }
    EXPECT_EQ(test_support::TempDir::slurp(site.cache() / stem), "plain words");
}

TEST(FsMediaBackend, RefusedDownloadsLeaveNoFile) {
    RemoteSite site;
    ASSERT_TRUE(site.server);
    const FsMediaBackend strict;  // no stand-in on its allow-list
    struct Case {
        const FsMediaBackend* backend;
        std::string url;
        std::string cause;
    } cases[] = {
        {site.backend.get(), site.server->url("/missing.png"), "status 404"},
        {site.backend.get(), site.server->url("/big"), "too large"},
        {&strict, site.server->url("/a.png"), "address not allowed"},
        {site.backend.get(), "ftp://127.0.0.1/a.png", "not an http or https url"},
    };
    for (const auto& c : cases) {
        const auto info = c.backend->cache_remote_url(c.url, site.cache().string(), "/");
        ASSERT_FALSE(info) << c.url;
        EXPECT_EQ(info.error().message(), "download external resource failed") << c.url;
        EXPECT_NE(info.error().display_chain().find(c.cause), std::string::npos) << info.error().display_chain();
    }
    // All four cases share one cache folder, so a partial file left by any of them, such as the
    // oversized body, would show up here.
    EXPECT_EQ(files_below(site.cache()), 0u);
    // The strict backend must refuse the address before it connects, so the server never sees the
    // request.
    EXPECT_EQ(site.requests_for("/a.png"), 0u);
}

}  // namespace fs_media_backend_test

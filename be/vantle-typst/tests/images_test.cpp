/*
 * Follows image links on their way into a document: links to uploads are looked up on disk or
 * replaced by a placeholder, and remote ones are downloaded into a cache folder under the hash of
 * their URL. The prefetch test uses a local server and runs its calls in order against one cache
 * folder, so later checks build on the requests and files left by earlier ones. The upload tests
 * need just a temporary folder.
 */
#include "vantle_typst/images.hpp"
#include "images/pdf_img_log.hpp"

#include "base/http/test_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace vantle_typst::images;
using vantle_typst::pdf_img_log::bytes_head;
using vantle_typst::pdf_img_log::path_ext_hint;
using namespace std::chrono_literals;

namespace {

// The length is given because the data holds zero bytes; without it the string would end after the
// first 8 of its 16 bytes.
const std::string PNG_HEAD("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

}  // namespace

TEST(PdfImages, UrlKey) {
    // The exact number is pinned because the hash becomes the name of the cached file, so a
    // different hash would no longer match files and keys made with this one.
    EXPECT_EQ(url_to_u64_hash("abc"), 17224545590736200989ULL);
    EXPECT_EQ(url_to_u64_hash("https://x/a.png"), url_to_u64_hash("https://x/a.png"));
    EXPECT_NE(url_to_u64_hash("https://x/a.png"), url_to_u64_hash("https://x/b.png"));
}

TEST(PdfImages, UploadsAndPreflight) {
    test_support::TempDir work;
    // The first two pairs of characters in the id name the folders: 0123456789ab lies under 01/23.
    const auto png = work.write("uploads/01/23/0123456789ab.png", PNG_HEAD);
    // A stored name may carry a suffix after the 12-character id and is still found by the id and
    // extension.
    work.write("uploads/ab/cd/abcdefghijkl-x.jpeg", "j");
    std::filesystem::create_directories(work / "outside/45/67");
    // The file really exists behind the link, so the empty result for it below comes from the link
    // and not from a missing file.
    work.write("outside/45/67/4567abcdefgh.png", "x");
    std::filesystem::create_symlink(work / "outside", work / "uploads/45");
    const std::optional<std::filesystem::path> w = work.path();

    // A query and extra slashes do not disturb the lookup. In the last row the name is 12 bytes
    // long, but the accented letter takes bytes 1 and 2, so splitting off two-byte folder names
    // would cut it in half; the lookup must give nothing instead.
    const std::pair<std::string, std::optional<std::filesystem::path>> lookups[] = {
        {"brivo://assets/0123456789ab.png", png},
        {"brivo://assets/0123456789ab.png?v=2", png},
        {"brivo://assets///0123456789ab.png", png},
        {"brivo://assets/abcdefghijkl.jpeg", work / "uploads/ab/cd/abcdefghijkl-x.jpeg"},
        {"brivo://assets/short.png", std::nullopt},
        {"brivo://assets/0123456789zz.png", std::nullopt},
        {"brivo://assets/4567abcdefgh.png", std::nullopt},  // the folder is a link out
        {"brivo:/assets/0123456789ab.png", std::nullopt},
        {"brivo://assets/0\xc3\xa9"
         "3456789ab.png",
         std::nullopt},
    };
    for (const auto& [url, path] : lookups) EXPECT_EQ(resolve_brivo_asset_path(work.path(), url), path) << url;

    // The link comes back unchanged or as the placeholder. Without a work folder an asset link
    // counts as missing, while near misses such as brivo:/assets pass through. Relative paths are
    // judged by their text: img/../../outside.png climbs one level above its start and is
    // replaced, /img/../a.png does not climb out and stays.
    const std::tuple<std::string, std::optional<std::filesystem::path>, std::string> preflights[] = {
        {"brivo://assets/0123456789ab.png?v=2", w, "brivo://assets/0123456789ab.png?v=2"},
        {"brivo://assets/0123456789ab.png?v=2", std::nullopt, std::string(MISSING_IMAGE_URL)},
        {"brivo://assets/0123456789zz.png", w, std::string(MISSING_IMAGE_URL)},
        {"brivo:/assets/x.png", w, "brivo:/assets/x.png"},
        {"./img/a.png", std::nullopt, "./img/a.png"},
        {"brivo://assets/", w, std::string(MISSING_IMAGE_URL)},
        {"brivo://asset", w, "brivo://asset"},
        {"../outside.png", w, std::string(MISSING_IMAGE_URL)},
        {"img/../../outside.png", std::nullopt, std::string(MISSING_IMAGE_URL)},
        {"/img/../a.png", w, "/img/../a.png"},
    };
    for (const auto& [dest, dir, out] : preflights) EXPECT_EQ(preflight_image_url(dest, dir), out) << dest;
}

TEST(PdfImages, LogHelpers) {
    EXPECT_EQ(bytes_head(PNG_HEAD), "89504E47");
    EXPECT_EQ(bytes_head(""), "");
    // Input shorter than four bytes gives what it has, two hex digits per byte with leading zeros
    // kept.
    EXPECT_EQ(bytes_head(std::string("\x00\x0a", 2)), "000A");
    const std::pair<std::string, std::string> hints[] = {
        {"remote:/123", "typst-will-use:bytes-detect"}, {"a.JPEG", "typst-will-use:jpeg"},
        {"a.tiff", "typst-will-use:unknown-ext"},       {"x.svgz", "typst-will-use:svg"},
        {"d.ir/file", "typst-will-use:unknown-ext"},    {"a.", "typst-will-use:unknown-ext"},
    };
    for (const auto& [path, hint] : hints) EXPECT_EQ(path_ext_hint(path), hint) << path;
}

TEST(PdfImages, PrefetchNamesAndStoresWhatItCan) {
    // The first three paths yield an extension in different ways: from the content type, from the
    // URL when the type is generic, and from the leading bytes. The others fail: unrecognised
    // content, a 404, a 2s delay against the 500ms setting, and 5000 bytes against 4096.
    auto server = base::http::TestServer::start([](const base::http::Request& request) {
        base::http::TestReply reply;
        const std::string_view path = request.head.path();
        if (path == "/typed")
            reply.headers.set("content-type", "Image/PNG"), reply.body = "typed";
        else if (path == "/photo.JPG")
            reply.headers.set("content-type", "application/octet-stream"), reply.body = "jpg";
        else if (path == "/sniffed")
            reply.body = PNG_HEAD;
        else if (path == "/unknown")
            reply.body = "plain words";
        else if (path == "/slow")
            reply.headers.set("content-type", "image/png"), reply.delay = 2s;
        else if (path == "/huge")
            reply.headers.set("content-type", "image/png"), reply.body = std::string(5000, 'x');
        else
            reply.status = 404;
        return reply;
    });
    ASSERT_TRUE(server.has_value());
    test_support::TempDir cache;
    // A leftover from an earlier run, which a prefetch with images to load has to clear away.
    cache.write("pdf_images/old.png", "old");
    const std::string names[] = {"/typed", "/photo.JPG?x=1", "/sniffed", "/unknown", "/missing", "/slow", "/huge"};
    RemoteImages urls;
    std::map<std::string, std::uint64_t> keys;
    for (const auto& name : names) {
        const std::string url = (*server)->url(name);
        // The key covers the whole URL with the server's port, so it is computed here and not
        // written into the expectations.
        keys[name] = url_to_u64_hash(url);
        urls[keys[name]] = url;
    }
    const auto ext = prefetch_remote_images(cache.path(), urls,
                                            PrefetchSettings{500ms, 4096, {"127.0.0.1:" + std::to_string((*server)->port())}});
    // The extension taken from the URL keeps its case, .JPG, while the type Image/PNG gives a
    // lower-case .png.
    const ImageExtensions expected{
        {keys["/typed"], ".png"}, {keys["/photo.JPG?x=1"], ".JPG"}, {keys["/sniffed"], ".png"}};
    EXPECT_EQ(ext, expected);
    EXPECT_EQ(test_support::TempDir::slurp(cache / ("pdf_images/" + std::to_string(keys["/typed"]) + ".png")), "typed");
    EXPECT_EQ(test_support::TempDir::slurp(cache / ("pdf_images/" + std::to_string(keys["/photo.JPG?x=1"]) + ".JPG")),
              "jpg");
    EXPECT_FALSE(std::filesystem::exists(cache / "pdf_images/old.png"));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache / "pdf_images"))
        files += entry.is_regular_file();
    // Three files for three successes: the failed downloads must leave nothing behind, not even a
    // partial file.
    EXPECT_EQ(files, 3u);

    // Without the stand-in on the allow-list nothing reaches it, under any spelling of its address.
    const auto before = (*server)->requests().size();
    const std::string port = std::to_string((*server)->port());
    RemoteImages loopback;
    // These all name the loopback host: 127 * 2^24 + 1 is 2130706433, 0x7f000001 is the same
    // number in hex, 0177 is octal for 127, and 127.1 is a short form.
    for (const std::string host : {"127.0.0.1", "localhost", "2130706433", "0x7f000001", "0177.0.0.1", "127.1",
                                   "[::ffff:127.0.0.1]"}) {
        const std::string url = "http://" + host + ":" + port + "/typed";
        loopback[url_to_u64_hash(url)] = url;
    }
    EXPECT_TRUE(prefetch_remote_images(cache.path(), loopback, PrefetchSettings{500ms, 4096}).empty());
    // The request count is compared as well, because an empty result alone could also follow a
    // request that was made and then failed.
    EXPECT_EQ((*server)->requests().size(), before);

    // No remote image: the folder stays as it is.
    cache.write("pdf_images/keep.png", "keep");
    EXPECT_TRUE(prefetch_remote_images(cache.path(), {}).empty());
    EXPECT_TRUE(std::filesystem::exists(cache / "pdf_images/keep.png"));
}

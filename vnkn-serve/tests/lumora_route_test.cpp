// The thumbnail route over a running service: the answer byte for byte, refusals as ErrFs, and
// concurrent requests for one image that all find complete WebP files.

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <thread>

#include "base/hash/digest.hpp"
#include "base/image/image.hpp"
#include "service_suite.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;

class LumoraRoute : public test_support::ServiceSuite {
protected:
    // Takes the body as finished text, so a test controls every byte of it and can leave out a
    // field.
    test_support::Reply prepare(const std::string& body) const { return api().post_text("/lumora/prepare-assets", body); }
};

// The product starts as `std::size_t`, so it is not computed in 32 bits. All bytes are equal,
// which makes the picture one flat grey.
std::string route_png(std::uint32_t w, std::uint32_t h) {
    return *base::image::encode_png(base::image::Image{w, h, 3, std::string(std::size_t{w} * h * 3, '\x5a')});
}

// Quotes and escapes the text for JSON; the line break after the cache root below is sent as an
// escape this way.
std::string json_text(const std::string& text) { return Value(text).dump(); }

TEST_F(LumoraRoute, AnswersTheVariantsByteForByte) {
    test_support::TempDir dir("quillo-thumbs");
    const std::string bytes = route_png(64, 32);
    const std::string image = dir.write("a b.png", bytes).string(), svg = dir.write("logo.svg", "<svg/>").string();
    const std::string cache = (dir / "cache").string();
    // The blanks and the break around the cache root must be trimmed, as the expected paths start
    // with the bare root. The sides 640, 16, 640 are answered as 16 and 640: sorted, each once.
    const std::string body = "{\"cacheRoot\":" + json_text("  " + cache + "\n") + ",\"items\":[{\"localPath\":" +
                             json_text(image) + ",\"maxSides\":[640,16,640]},{\"localPath\":" + json_text(svg) +
                             ",\"maxSides\":[8]}]}";
    const std::string hash = base::hash::sha256_hex(bytes);
    // A cache path is built from the hash of the file's bytes, not from its name. A hash starting
    // "abcd" with side 16 gives "ab/cd/abcd…-16-webp80.webp" under the root.
    auto cached = [&](int side) {
        return json_text(cache + "/" + hash.substr(0, 2) + "/" + hash.substr(2, 2) + "/" + hash + "-" +
                      std::to_string(side) + "-webp80.webp");
    };
    // The side of 640 keeps its own entry and file name although the picture is only 64 wide. The
    // SVG is answered with its own path and gets no cache file.
    const std::string expected = "{\"ok\":true,\"data\":{\"items\":[{\"localPath\":" + json_text(image) +
                                 ",\"variants\":[{\"maxSide\":16,\"path\":" + cached(16) +
                                 ",\"contentType\":\"image/webp\",\"passthrough\":false},{\"maxSide\":640,\"path\":" +
                                 cached(640) + ",\"contentType\":\"image/webp\",\"passthrough\":false}]},{\"localPath\":" +
                                 json_text(svg) + ",\"variants\":[{\"maxSide\":8,\"path\":" + json_text(svg) +
                                 ",\"contentType\":\"image/svg+xml\",\"passthrough\":true}]}]}}";
    // The second round finds the cache files of the first and must give the same answer.
    for (int round = 0; round < 2; ++round) {
        auto reply = prepare(body);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, expected);
    }
    auto empty = prepare("{\"cacheRoot\":" + json_text(cache) + ",\"items\":[]}");
    EXPECT_EQ(empty.status, 200u);
    EXPECT_EQ(empty.body, "{\"ok\":true,\"data\":{\"items\":[]}}");
}

// One bad item decides the whole answer: in the second case the first item is good, yet the reply
// holds just the error of the missing file.
TEST_F(LumoraRoute, FailuresAnswerErrFs) {
    test_support::TempDir dir("quillo-thumbs");
    const std::string image = dir.write("a.png", route_png(8, 8)).string(), cache = (dir / "cache").string();
    struct Case {
        std::string body;
        std::string answer;
    } cases[] = {
        {"{\"cacheRoot\":" + json_text(cache) + ",\"items\":[{\"localPath\":" + json_text(image) + ",\"maxSides\":[0]}]}",
         "{\"ok\":false,\"error\":{\"code\":\"invalid\",\"message\":\"maxSides empty or all zero\"}}"},
        {"{\"cacheRoot\":" + json_text(cache) + ",\"items\":[{\"localPath\":" + json_text(image) +
             ",\"maxSides\":[4]},{\"localPath\":\"/nowhere/x.png\",\"maxSides\":[4]}]}",
         "{\"ok\":false,\"error\":{\"code\":\"not_found\",\"message\":\"not a file: /nowhere/x.png\"}}"},
    };
    for (const auto& c : cases) {
        auto reply = prepare(c.body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, c.answer);
    }
    // A body without a required field does not fit the form and is answered with 422, unlike the
    // 400 of a well-formed request that cannot be carried out.
    auto refused = prepare("{\"cacheRoot\":\"x\"}");
    EXPECT_EQ(refused.status, 422u);
    EXPECT_NE(refused.body.find("missing field `items`"), std::string::npos) << refused.body;
}

TEST_F(LumoraRoute, ConcurrentRequestsForOneImageSeeCompleteFiles) {
    test_support::TempDir dir("quillo-thumbs");
    const std::string image = dir.write("big.png", route_png(1200, 900)).string(), cache = (dir / "cache").string();
    const std::string body = "{\"cacheRoot\":" + json_text(cache) + ",\"items\":[{\"localPath\":" + json_text(image) +
                             ",\"maxSides\":[100,400,800]}]}";
    // Sized before the threads start: each client writes its own element, so no lock is needed and
    // no reference moves.
    std::vector<test_support::Reply> replies(8);
    {
        // Leaving this block joins the threads, so the replies are complete before they are read.
        std::vector<std::jthread> clients;
        for (auto& reply : replies) clients.emplace_back([&] { reply = prepare(body); });
    }
    for (const auto& reply : replies) {
        ASSERT_EQ(reply.status, 200u) << reply.body;
        EXPECT_EQ(reply.body, replies[0].body);
        Value answer = reply.json();
        for (auto& variant : answer["data"]["items"].as_array()[0]["variants"].as_array()) {
            const std::string bytes = test_support::TempDir::slurp(variant["path"].as_string());
            int w = 0, h = 0;
            // Decoding the whole picture, not just its header, shows a file cut short: the decoder
            // then returns null. Its buffer belongs to libwebp and goes back through `WebPFree`.
            std::unique_ptr<uint8_t, decltype(&WebPFree)> rgb(
                WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h), &WebPFree);
            ASSERT_TRUE(rgb) << variant["path"].as_string();
            // The source is larger than each requested side, so the longer edge equals the side
            // exactly: 1200 x 900 at 800 gives 800 x 600.
            EXPECT_EQ(std::max(w, h), static_cast<int>(variant["maxSide"].as_u64()));
        }
    }
    // No temporary file is left beside the cache files.
    std::size_t files = 0;
    for (const auto& entry : sfs::recursive_directory_iterator(cache)) files += entry.is_regular_file();
    // One content at three sides makes three files, however many requests asked for them; a
    // leftover would raise the count.
    EXPECT_EQ(files, 3u);
}

}  // namespace

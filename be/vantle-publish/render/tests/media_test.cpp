/*
 * Follows a media reference from its text to a published URL: path helpers, size text parsing, the
 * query directive for online resizing, and then media_dist as a whole. The end-to-end tests write
 * real files into a MediaSite, publish them through its backend and compare URL, size and log
 * fields. Since names come from content hashes, copies of one image in several folders get the
 * same URL, and the log's real_path is what shows which file was chosen.
 */
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "render/media_paths.hpp"
#include "vantle_publish_core/render/media.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace vantle_publish_core::render::media {
namespace {

using base::json::Object;
using base::json::Value;
using test::MediaSite;
using test::png_bytes;

TEST(MediaPaths, JoinParentStem) {
    using namespace media_paths;
    // Exactly one slash joins the parts, and a leading slash on the second part does not restart
    // from the root, unlike std::filesystem's operator/. An empty part leaves the other unchanged.
    EXPECT_EQ(path_join("/site/posts/", "/img/a.png"), "/site/posts/img/a.png");
    EXPECT_EQ(path_join("", "a.png"), "a.png");
    EXPECT_EQ(path_join("/x", ""), "/x");
    EXPECT_EQ(path_parent_str("notes/a.md"), "notes");
    // An empty parent and no parent are different results: "/a.md" lies in the root folder, while
    // "a.md" names no folder at all. BaseFolderTable shows the effect, where the first publishes
    // and the second is an error.
    EXPECT_EQ(path_parent_str("/a.md"), "");
    EXPECT_EQ(path_parent_str("a.md"), std::nullopt);
    EXPECT_EQ(path_parent_str("/"), std::nullopt);
    EXPECT_EQ(path_parent_str("notes/sub/"), "notes");
    EXPECT_EQ(file_stem("/x/9f2c.png"), "9f2c");
    // Just the last dot starts an extension, and a leading dot does not start one, so ".hidden" is
    // its own stem. A trailing slash leaves no file name and thus no stem.
    EXPECT_EQ(file_stem("a.tar.gz"), "a.tar");
    EXPECT_EQ(file_stem(".hidden"), ".hidden");
    EXPECT_EQ(file_stem("/x/"), std::nullopt);
}

// The pattern check and the parser are tested side by side because they disagree on purpose-built
// input: "1x2x3" is not a valid size, yet parsing still yields 1 and 2. A successful parse is
// therefore no proof of valid text.
TEST(MediaSizeText, PatternAndParse) {
    struct Case {
        std::string text;
        bool size;
        // A side that is absent or does not fit 32 bits is empty. 4294967296 is one above the
        // largest such value, so "4294967296x1" passes the pattern but keeps just the height.
        Wxh parsed;
    };
    const std::vector<Case> cases = {
        {"400x300", true, {400, 300}},
        {"400x", true, {400, std::nullopt}},
        {"x300", true, {std::nullopt, 300}},
        {"400X300", false, {}},
        {"abc", false, {}},
        {"1x2x3", false, {1, 2}},
        {"x", false, {}},
        {"+5x-1", false, {5, std::nullopt}},
        {"4294967296x1", true, {std::nullopt, 1}},
        {"big", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_wxh(c.text), c.size) << c.text;
        EXPECT_EQ(wxh_parse(c.text), c.parsed) << c.text;
    }
}

TEST(MediaThumbnailDirective, AppendsTheRenderedPattern) {
    const Object plain;
    const Object pattern{{"thumbnail", Value::object({{"online_pattern", "imageView2/2/w/{{w}}/h/{{h}}"}})}};
    const Object default_only{{"thumbnail", Value::object({{"default_dimension", "120x"}})}};
    // With no pattern configured the size text itself is the directive, and it is joined with "&"
    // because the URL already has a query.
    EXPECT_EQ(*append_thumbnail_qs("/a.png?v=1", "400x300", plain), "/a.png?v=1&400x300");
    // The missing height of "400x" renders as an empty string, so the directive ends in "h/".
    EXPECT_EQ(*append_thumbnail_qs("/a.png", "400x", pattern), "/a.png?imageView2/2/w/400/h/");
    // The configured default dimension applies when the caller passes no size.
    EXPECT_EQ(*append_thumbnail_qs("/a.png", std::nullopt, default_only), "/a.png?120x");
    EXPECT_EQ(append_thumbnail_qs("/a.png", "abc", plain).error().message(), "invalid thumbnail dimension: abc");
    const Object broken{{"thumbnail", Value::object({{"online_pattern", "{{ w"}})}};
    EXPECT_EQ(append_thumbnail_qs("/a.png", "1x1", broken).error().message(), "generate thumbnail directive failed");
    // Two nested loops of a million steps each would run 10^12 times; the template engine's render
    // budget has to stop them for the test to end.
    const Object endless{{"thumbnail", Value::object({{"online_pattern",
                                                       "{% for i in range(end=1000000) %}{% for j in "
                                                       "range(end=1000000) %}{% endfor %}{% endfor %}"}})}};
    const auto spent = append_thumbnail_qs("/a.png", "1x1", endless);
    ASSERT_FALSE(spent);
    // The budget error sits below the outer message, hence the search in the whole chain; the
    // match stops at "after " because what follows depends on the run.
    EXPECT_NE(spent.error().display_chain().find("render budget exceeded in '__vexa_one_off' after "),
              std::string::npos)
        << spent.error().display_chain();
}

class MediaDistTest : public ::testing::Test {
protected:
    MediaSite site;
    // The three members build on each other in declaration order: bytes, then the published name,
    // then its eight hash digits, which thumbnail names start with.
    const std::string png = png_bytes(800, 600);
    std::string png_name = MediaSite::published_name(png, ".png");
    std::string stem = png_name.substr(0, 8);
};

TEST_F(MediaDistTest, BaseFolderTable) {
    site.dir.write("content/notes/img/a.png", png);
    site.dir.write("content/img/a.png", png);
    site.dir.write("dist/img/a.png", png);
    site.dir.write("content/notes/my photo.png", png);
    struct Case {
        std::string src;
        std::optional<std::string> ref;
        std::string real_path;
    };
    // A relative source is looked up beside the referring file, a leading slash means the content
    // root, and no referring file means the output folder. The referring path may be relative,
    // rooted at the content folder or a full disk path. Percent escapes are decoded and dot
    // segments resolved before the file is looked up.
    const std::vector<Case> cases = {
        {"img/a.png", "notes/post.md", site.content("notes/img/a.png")},
        {"img/a.png", "/notes/post.md", site.content("notes/img/a.png")},
        {"/img/a.png", "notes/post.md", site.content("img/a.png")},
        {"img/a.png", std::nullopt, (site.dir / "dist/img/a.png").string()},
        {"img/a.png", "/a.md", site.content("img/a.png")},
        {"img/a.png", site.content("notes/post.md"), site.content("notes/img/a.png")},
        {"my%20photo.png", "notes/p.md", site.content("notes/my photo.png")},
        {"./img/../img/a.png", "notes/p.md", site.content("notes/img/a.png")},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that the last event belongs to this call.
        test_log::Capture log;
        auto dist = media_dist(*site.engine, c.src, c.ref);
        ASSERT_TRUE(dist) << c.src << ": " << dist.error().display_chain();
        EXPECT_EQ(dist->public_url, "/assets/media/" + png_name) << c.src;
        EXPECT_EQ(dist->size, (engine::ImageSize{800, 600})) << c.src;
        ASSERT_FALSE(log.events().empty());
        // The trailing space closes the field, so a longer path that merely starts with the
        // expected one does not match.
        EXPECT_NE(log.events().back().fields.find("real_path=" + c.real_path + " "), std::string::npos)
            << log.events().back().fields;
        EXPECT_NE(log.events().back().fields.find("thumb_mode=dimensions_only"), std::string::npos);
    }
    EXPECT_EQ(media_dist(*site.engine, "img/a.png", "a.md").error().message(), "get media base dir failed");
}

TEST_F(MediaDistTest, FromTheReferringFolder) {
    site.dir.write("content/notes/img/a.png", png);
    site.dir.write("content/img/a.png", png);
    site.dir.write("dist/img/a.png", png);
    // Here the folder itself is passed, not a file in it. An empty folder stands for the content
    // root, while none at all stands for the output folder, so the two must not be merged.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {site.content("notes"), site.content("notes/img/a.png")},
        {"notes", site.content("notes/img/a.png")},
        {"/notes/", site.content("notes/img/a.png")},
        {"", site.content("img/a.png")},
        {std::nullopt, (site.dir / "dist/img/a.png").string()},
    };
    for (const auto& [folder, real_path] : cases) {
        test_log::Capture log;
        auto dist = media_dist_in_folder(*site.engine, "img/a.png", folder);
        ASSERT_TRUE(dist) << folder.value_or("(none)") << ": " << dist.error().display_chain();
        EXPECT_EQ(dist->public_url, "/assets/media/" + png_name);
        ASSERT_FALSE(log.events().empty());
        EXPECT_NE(log.events().back().fields.find("real_path=" + real_path + " "), std::string::npos)
            << log.events().back().fields;
    }
    const auto outside = media_dist_in_folder(*site.engine, "../../x.png", site.content("notes"));
    EXPECT_FALSE(outside);
}

TEST_F(MediaDistTest, MissingFileIsLoggedAndNamed) {
    test_log::Capture log;
    auto dist = media_dist(*site.engine, "gone.png", "/notes/p.md");
    EXPECT_EQ(dist.error().message(), "not found media file: " + site.content("notes/gone.png"));
    // The full expected path is in the error, and the miss is logged once at Info level, not as a
    // warning or error.
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].level, base::log::Level::Info);
    EXPECT_EQ(log.events()[0].message, "media_dist: source file not found");
}

TEST_F(MediaDistTest, ReferencesThatLeaveTheirRootAreRefused) {
    // The file really exists above both roots, so the cases below fail because of where they lead
    // and not because nothing is there.
    site.dir.write("secret.png", png);
    site.dir.write("content/notes/inside.png", png);
    // The link's own path is inside the content folder and its target is not; the refusal shows
    // that links are followed before the root check.
    std::filesystem::create_symlink(site.dir / "secret.png", site.dir / "content/notes/link.png");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"../../secret.png", "/notes/p.md"},
        {"../secret.png", std::nullopt},
        {"%2E%2E/%2E%2E/secret.png", "/notes/p.md"},
        {"link.png", "/notes/p.md"},
    };
    for (const auto& [src, ref] : cases) {
        auto dist = media_dist(*site.engine, src, ref);
        ASSERT_FALSE(dist) << src;
        EXPECT_EQ(dist.error().message(), "media reference outside its root folder: " + src);
    }
    // Checked before the successful call below, which creates this folder: a refused reference
    // must not have copied anything.
    EXPECT_FALSE(std::filesystem::exists(site.dir / "dist/assets/media"));
    // Parent steps are not forbidden as such. From /notes, "../notes/inside.png" leaves the folder
    // and comes back, ending inside the content root.
    EXPECT_TRUE(media_dist(*site.engine, "../notes/inside.png", "/notes/p.md"));
}

TEST_F(MediaDistTest, NonImageIsPublishedWithoutSize) {
    site.dir.write("content/doc.pdf", "%PDF-1.4");
    // The size text has no effect on a file that is not an image: the plain copy is published,
    // without the query and without a size.
    auto dist = media_dist(*site.engine, "doc.pdf?400x300", "/p.md");
    ASSERT_TRUE(dist);
    EXPECT_EQ(dist->public_url, "/assets/media/" + MediaSite::published_name("%PDF-1.4", ".pdf"));
    EXPECT_EQ(dist->size, std::nullopt);
}

TEST_F(MediaDistTest, LocalThumbnailsMissThenHit) {
    site.dir.write("content/a.png", png);
    test_log::Capture log;
    auto first = media_dist(*site.engine, "a.png?400x300", "/p.md");
    ASSERT_TRUE(first) << first.error().display_chain();
    EXPECT_EQ(first->public_url, "/assets/media/" + stem + "-400x300.jpg");
    EXPECT_EQ(first->dist_file, site.media(stem + "-400x300.jpg"));
    EXPECT_EQ(first->size, (engine::ImageSize{400, 300}));
    // The size is found as a query key even with a value and a fragment behind it, so this names
    // the same thumbnail as the first call. The existing file is reused, and the backend has still
    // written just one.
    auto second = media_dist(*site.engine, "a.png?400x300=1#top", "/p.md");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->public_url, first->public_url);
    EXPECT_EQ(second->size, (engine::ImageSize{400, 300}));
    ASSERT_EQ(site.backend->thumbnails_written.size(), 1u);
    EXPECT_NE(log.events()[0].fields.find("thumb_mode=file_thumb_miss"), std::string::npos);
    EXPECT_NE(log.events()[1].fields.find("thumb_mode=file_thumb_hit thumb_cache_hit=true"), std::string::npos);
}

TEST_F(MediaDistTest, SizeTextSources) {
    site.dir.write("content/a.png", png);
    struct Case {
        std::string src;
        std::optional<Value> thumbnail;
        std::string expect_url;
        std::optional<engine::ImageSize> size;
    };
    const std::string copy = "/assets/media/" + png_name;
    // With a local thumbnail the URL names a new file and the size is the thumbnail's: "80x" on
    // 800x600 gives 80x60. With online_pattern set the plain copy is published, the directive goes
    // into the query and the original size is reported. A string pattern puts the rendered
    // directive first, so "v=&x30" becomes "wh30&v=". Query text that is not a size, and a default
    // that is a number, are ignored.
    const std::vector<Case> cases = {
        {"a.png?big=1", std::nullopt, copy, engine::ImageSize{800, 600}},
        {"a.png?400X300", std::nullopt, copy, engine::ImageSize{800, 600}},
        {"a.png", Value::object({{"default_dimension", "80x"}}), "/assets/media/" + stem + "-80x.jpg",
         engine::ImageSize{80, 60}},
        {"a.png", Value::object({{"default_dimension", 80}}), copy, engine::ImageSize{800, 600}},
        {"photo/../a.png?400x300&v=2#top", Value::object({{"online_pattern", true}}), copy + "?400x300&v=2#top",
         engine::ImageSize{800, 600}},
        {"a.png?v=&x30", Value::object({{"online_pattern", "w{{w}}h{{h}}"}}),
         copy + "?wh30&v=", engine::ImageSize{800, 600}},
    };
    for (const auto& c : cases) {
        // Set anew each time, with an empty object when the case has none, so that one case's
        // settings do not reach the next.
        site.set_thumbnail_cfg(c.thumbnail.value_or(Value::object()));
        auto dist = media_dist(*site.engine, c.src, "/p.md");
        ASSERT_TRUE(dist) << c.src << ": " << dist.error().display_chain();
        EXPECT_EQ(dist->public_url, c.expect_url) << c.src;
        EXPECT_EQ(dist->size, c.size) << c.src;
    }
    // Of all the cases just the "80x" default makes a local thumbnail, and its height reaches the
    // backend as missing, not as a computed 60.
    ASSERT_EQ(site.backend->thumbnails_written.size(), 1u);
    EXPECT_EQ(site.backend->thumbnails_written[0].width, 80u);
    EXPECT_EQ(site.backend->thumbnails_written[0].height, std::nullopt);

    // An invalid configured default is an error, whereas "400X300" in a reference above was simply
    // not taken as a size.
    site.set_thumbnail_cfg(Value::object({{"default_dimension", "abc"}, {"online_pattern", Value()}}));
    EXPECT_EQ(media_dist(*site.engine, "a.png", "/p.md").error().message(), "invalid thumbnail dimension: abc");
}

TEST(MediaDistCdn, ThumbnailUnderAnAbsolutePrefixReplacesTheLastSegment) {
    // One prefix has a scheme and the other starts with two slashes. Both must survive when the
    // file name at the end of the copy's URL is swapped for the thumbnail's.
    for (const std::string prefix : {"https://cdn.example.com/site/", "//cdn.example.com/"}) {
        MediaSite site(prefix);
        const std::string png = png_bytes(40, 20);
        site.dir.write("content/a.png", png);
        const std::string stem = MediaSite::published_name(png, "").substr(0, 8);
        auto dist = media_dist(*site.engine, "a.png?20x", "/p.md");
        ASSERT_TRUE(dist) << dist.error().display_chain();
        EXPECT_EQ(dist->public_url, prefix + "assets/media/" + stem + "-20x.jpg");
        // A width of 20 on the 40x20 source gives a height of 20 * 20 / 40 = 10.
        EXPECT_EQ(dist->size, (engine::ImageSize{20, 10}));
    }
}

TEST(MediaDistHosts, MissingHostObjects) {
    // Built directly because MediaSite always installs a backend.
    engine::PublishEngine bare(nullptr, nullptr, std::make_shared<const site::SiteConfig>());
    EXPECT_EQ(media_dist(bare, "a.png", std::nullopt).error().message(), "MediaBackend not configured");
}

}  // namespace
}  // namespace vantle_publish_core::render::media

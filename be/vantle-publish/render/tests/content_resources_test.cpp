/*
 * Checks how media references are found in post text, sorted into kinds by extension and turned
 * into published resources. The first tests work on plain strings; the last one takes references
 * through a real site folder and compares the results, the warnings and the files written to dist.
 */
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "vantle_publish_core/content_resources.hpp"
#include "vantle_publish_core/render/content_resources_materialize.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace vantle_publish_core::content_resources {
namespace {

TEST(ContentResources, Classification) {
    using K = ContentResourceKind;
    // Outer spaces, the query and the fragment do not count, nor does the case of the extension,
    // so "a/Photo.PNG?x=1#top" is an image. The dot in "v1.2/readme" belongs to a folder and gives
    // no kind; a trailing dot, no extension and .md give none either.
    struct Case {
        std::string_view src;
        std::optional<K> kind;
    } cases[] = {{"a/Photo.PNG?x=1#top", K::Image}, {" clip.webm ", K::Video},
                 {"song.Flac", K::Audio},           {"pkg.tar.gz", K::Other},
                 {"v1.2/readme", std::nullopt},     {"name.", std::nullopt},
                 {"note.md", std::nullopt},         {"", std::nullopt},
                 {"noext", std::nullopt},           {"x.avif", K::Image}};
    for (const auto& c : cases) EXPECT_EQ(classify_media_kind(c.src), c.kind) << c.src;
}

TEST(ContentResources, DollarMediaReferences) {
    std::vector<ContentResourceRef> refs;
    SeenSources seen{"already.png"};
    // Two references survive: pic.jpg, trimmed and taken once although named twice, and v.mp4,
    // found right after an empty reference. doc.txt, the unquoted bare.png and already.png, which
    // was seen before, are passed over.
    push_dollar_media_refs(R"({"a": "$media: pic.jpg ", "b": "$media:doc.txt", "c": "$media:pic.jpg",)"
                           R"( "d": $media:bare.png, "e": "$media:already.png", "f": "$media:""$media:v.mp4"})",
                           refs, seen);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], (ContentResourceRef{ContentResourceKind::Image, "pic.jpg", ContentResourceVia::Link, {}, {}}));
    EXPECT_EQ(refs[1], (ContentResourceRef{ContentResourceKind::Video, "v.mp4", ContentResourceVia::Link, {}, {}}));
}

TEST(ContentResources, ReferenceDefinitionsFirstWins) {
    // [foo] matches [Foo] whatever the case, so the second definition is dropped and the key keeps
    // the first spelling. Angle brackets around a destination are removed, and a missing title
    // reads as empty.
    auto map = extract_ref_def_map("[Foo]: /first \"T\"\n[foo]: /second\n[bar]: <b.png>\n\ntext [Foo]\n");
    ASSERT_EQ(map.size(), 2u);
    ASSERT_TRUE(map.contains("Foo"));
    EXPECT_EQ(map["Foo"].dest, "/first");
    EXPECT_EQ(map["Foo"].title, "T");
    EXPECT_EQ(map["bar"].dest, "b.png");
    EXPECT_EQ(map["bar"].title, "");
}

}  // namespace
}  // namespace vantle_publish_core::content_resources

namespace vantle_publish_core::content_resources {
namespace {

TEST(ContentResourcesMaterialize, ExternalLocalAndMissing) {
    test::MediaSite site;
    const std::string png = test::png_bytes(8, 4);
    site.dir.write("content/notes/a.png", png);
    using K = ContentResourceKind;
    using V = ContentResourceVia;
    const std::vector<ContentResourceRef> refs = {
        {K::Image, "https://e.com/x.png", V::Image, "alt", std::nullopt},
        {K::Image, "//e.com/x.png", V::Link, std::nullopt, "t"},
        {K::Image, "a.png", V::Image, "alt", "title"},
        {K::Image, "HTTPS://e.com/x.png", V::Link, std::nullopt, std::nullopt},
        {K::Other, "gone.pdf", V::Link, std::nullopt, std::nullopt},
    };
    const std::string url = "/assets/media/" + test::MediaSite::published_name(png, ".png");
    const std::vector<ContentResource> expected = {
        {K::Image, "https://e.com/x.png", V::Image, "https://e.com/x.png", "alt", std::nullopt, std::nullopt,
         std::nullopt, true},
        {K::Image, "//e.com/x.png", V::Link, "//e.com/x.png", std::nullopt, "t", std::nullopt, std::nullopt, true},
        {K::Image, "a.png", V::Image, url, "alt", "title", 8u, 4u, std::nullopt},
        {K::Image, "HTTPS://e.com/x.png", V::Link, "HTTPS://e.com/x.png", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {K::Other, "gone.pdf", V::Link, "gone.pdf", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    test_log::Capture log;
    for (std::size_t i = 0; i < refs.size(); ++i)
        EXPECT_EQ(materialize_one(*site.engine, "/notes/p.md", refs[i]), expected[i]) << i;
    std::size_t warnings = 0;
    for (const auto& e : log.events()) {
        if (e.level != base::log::Level::Warn) continue;
        ++warnings;
        EXPECT_TRUE(e.message.starts_with("materialize content resource failed: ")) << e.message;
    }
    EXPECT_EQ(warnings, 2u);

    // With dist gone, the file can only be there again if this call publishes it, despite the
    // references in the same list that cannot be resolved.
    std::filesystem::remove_all(site.dir / "dist");
    ensure_post_media_in_dist(*site.engine, "/notes/p.md", refs);
    EXPECT_TRUE(std::filesystem::exists(site.media(test::MediaSite::published_name(png, ".png"))));
}

}  // namespace
}  // namespace vantle_publish_core::content_resources

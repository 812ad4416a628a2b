/*
 * Checks how media references are found in text and sorted by kind: file names map to a kind or to
 * none, `$media:` strings in JSON-like text become link resources, and Markdown reference
 * definitions become a lookup map. The three helpers are tested separately, with plain strings as
 * input.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/content_resources.hpp"

namespace vantle_publish_core::content_resources {
namespace {

TEST(ContentResources, Classification) {
    using K = ContentResourceKind;
    // Query, fragment, outer blanks and letter case do not count, so "a/Photo.PNG?x=1#top" is
    // judged as png. The dot in "v1.2/readme" belongs to a directory and gives no extension.
    struct Case {
        std::string_view src;
        std::optional<K> kind;
    } cases[] = {{"a/Photo.PNG?x=1#top", K::Image}, {" clip.webm ", K::Video}, {"song.Flac", K::Audio},
                 {"pkg.tar.gz", K::Other},          {"v1.2/readme", std::nullopt}, {"name.", std::nullopt},
                 {"note.md", std::nullopt},         {"", std::nullopt},            {"noext", std::nullopt},
                 {"x.avif", K::Image}};
    for (const auto& c : cases) EXPECT_EQ(classify_media_kind(c.src), c.kind) << c.src;
}

TEST(ContentResources, DollarMediaReferences) {
    std::vector<ContentResourceRef> refs;
    SeenSources seen{"already.png"};
    // Six candidates leave two: doc.txt, the repeated pic.jpg, the unquoted bare.png, the already
    // seen already.png and the empty name yield nothing.
    push_dollar_media_refs(R"({"a": "$media: pic.jpg ", "b": "$media:doc.txt", "c": "$media:pic.jpg",)"
                           R"( "d": $media:bare.png, "e": "$media:already.png", "f": "$media:""$media:v.mp4"})",
                           refs, seen);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], (ContentResourceRef{ContentResourceKind::Image, "pic.jpg", ContentResourceVia::Link, {}, {}}));
    EXPECT_EQ(refs[1], (ContentResourceRef{ContentResourceKind::Video, "v.mp4", ContentResourceVia::Link, {}, {}}));
}

TEST(ContentResources, ReferenceDefinitionsFirstWins) {
    auto map = extract_ref_def_map("[Foo]: /first \"T\"\n[foo]: /second\n[bar]: <b.png>\n\ntext [Foo]\n");
    ASSERT_EQ(map.size(), 2u);
    // Checked before the subscripts below, because operator[] would insert an empty entry for an
    // absent label.
    ASSERT_TRUE(map.contains("Foo"));
    EXPECT_EQ(map["Foo"].dest, "/first");
    EXPECT_EQ(map["Foo"].title, "T");
    EXPECT_EQ(map["bar"].dest, "b.png");
    EXPECT_EQ(map["bar"].title, "");
}

}  // namespace
}  // namespace vantle_publish_core::content_resources

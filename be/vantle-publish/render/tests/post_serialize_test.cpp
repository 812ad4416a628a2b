/*
 * Checks how a post is turned into an object for templates, with or without its rendered body. The
 * site is given a reader that serves one note from memory and counts its reads, while images come
 * from the site's folder on disk. A flag decides whether the Markdown is read and rendered into
 * content_html.
 */
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::render::post_serialize {
namespace {

// Slashes at the end of the root are removed and the file name is dropped from the post path. A
// post at the top gives the root itself, with or without its leading slash.
TEST(PostSerialize, ReferenceFolder) {
    EXPECT_EQ(filesystem_ref_dir_for_post("/w/content/", "/notes/a/b.md"), "/w/content/notes/a");
    EXPECT_EQ(filesystem_ref_dir_for_post("/w/content", "/b.md"), "/w/content");
    EXPECT_EQ(filesystem_ref_dir_for_post("/w/content//", "b.md"), "/w/content");
}

class MapReader final : public engine::ContentReader {
public:
    base::Result<std::string> read_markdown(std::string_view path) const override {
        // Counted before the path is checked, so failed reads count too. The counter is mutable
        // because the interface makes this method const.
        ++reads;
        if (path == "/notes/p.md") return std::string("# Post\n\nBody ![](a.png)\n");
        return base::err::fail("no such note");
    }
    mutable int reads = 0;
};

TEST(PostSerialize, WithAndWithoutContent) {
    // The test keeps its own pointer to the reader so that it can look at the count after the site
    // has used it.
    auto reader = std::make_shared<MapReader>();
    auto index = std::make_shared<memory_index::index::MemoryPostIndex>("");
    test::MediaSite site("/", index, reader);
    site.dir.write("content/notes/a.png", test::png_bytes(6, 3));
    auto post = test::note("/notes/p.md", "title: '  '");
    auto plain = serialize_post_for_vexa_filesystem(site.engine, post, false, ::vexa::Args());
    ASSERT_TRUE(plain) << plain.error().display_chain();
    EXPECT_EQ(plain->find("content_html"), nullptr);
    // Leaving the content out must also save the read, not just omit the key.
    EXPECT_EQ(reader->reads, 0);

    auto full = serialize_post_for_vexa_filesystem(site.engine, post, true, ::vexa::Args());
    ASSERT_TRUE(full) << full.error().display_chain();
    const auto* html = full->find("content_html");
    ASSERT_TRUE(html && html->is_string());
    EXPECT_NE(html->as_string().find("<h1>Post"), std::string::npos) << html->as_string();
    // The width of the 6 by 3 image shows that image rewriting is applied here without the caller
    // passing any content options.
    EXPECT_NE(html->as_string().find("width=\"6px\""), std::string::npos) << html->as_string();

    auto missing = serialize_post_for_vexa_filesystem(site.engine, test::note("/gone.md"), true, ::vexa::Args());
    ASSERT_FALSE(missing);
    // A failed read fails the whole call; no object without a body is returned in its place.
    EXPECT_EQ(missing.error().message(), "read post markdown failed");
}

}  // namespace
}  // namespace vantle_publish_core::render::post_serialize

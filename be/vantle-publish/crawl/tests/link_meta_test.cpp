/*
 * Builds the metadata row of a page from its URL and checks both the derived paths and the JSON
 * written for it. The helpers fix the id, title and template, so the URL alone decides what
 * differs between cases.
 */
#include "vantle_publish_core/export/link_meta.hpp"

#include <gtest/gtest.h>

#include "base/json/form.hpp"
#include "base/utils/utils.hpp"

using vantle_publish_core::export_::link_meta::LinkMeta;

namespace {

LinkMeta meta_of(const std::string& url) {
    return LinkMeta::try_from_url(base::url::Url::parse(url).value(), "abc", "Title", "post.html").value();
}

std::string json_of(const LinkMeta& meta) {
    std::string out;
    base::json::Writer writer(out);
    base::json::form::write(writer, meta);
    return out;
}

}  // namespace

// The digest covers the file name alone, and its first four hex digits become two folder levels.
// Of repeated query keys the last value wins, so x is "c". A folder URL or index.html gets no such
// path even with __sh=1.
TEST(LinkMeta, ScatteredPagesAreStoredUnderTheDigestOfTheirName) {
    const std::string digest = base::utils::sha256("a.html");
    const LinkMeta scattered = meta_of("http://127.0.0.1:1/docs/a.html?__sh=1&x=a+b&x=c");
    EXPECT_EQ(scattered.url_hash_path, "/docs/" + digest.substr(0, 2) + "/" + digest.substr(2, 2) + "/a.html");
    EXPECT_EQ(scattered.query_pairs, (std::map<std::string, std::string>{{"__sh", "1"}, {"x", "c"}}));
    for (const char* plain : {"http://127.0.0.1:1/docs/a.html?_sh=1", "http://127.0.0.1:1/docs/?__sh=1",
                              "http://127.0.0.1:1/docs/index.html?__sh=1"})
        EXPECT_EQ(meta_of(plain).url_hash_path, std::nullopt) << plain;
    // The byte FF is not valid UTF-8 and decodes to U+FFFD instead of failing the URL.
    EXPECT_EQ(meta_of("http://127.0.0.1:1/%E4%B8%AD%FF.html").url_path, "/中\uFFFD.html");
}

TEST(LinkMeta, WritesThePageMapRowInItsKeyOrder) {
    EXPECT_EQ(
        json_of(meta_of("http://127.0.0.1:1/a.html?b=1")),
        R"({"id":"abc","url_path":"/a.html","query_pairs":{"b":"1"},"title":"Title","template_path":"post.html"})");
    // Without a scattered path its key is left out, not written as null; with one, it sits right
    // after url_path.
    const LinkMeta scattered = meta_of("http://127.0.0.1:1/a.html?__sh=1");
    EXPECT_EQ(json_of(scattered), R"({"id":"abc","url_path":"/a.html","url_hash_path":")" + *scattered.url_hash_path +
                                      R"(","query_pairs":{"__sh":"1"},"title":"Title","template_path":"post.html"})");
}

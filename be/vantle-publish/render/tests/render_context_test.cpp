/*
 * Checks the data handed to templates and to the page's JSON. A PostView is made from a post,
 * while a PageContext is turned either into template variables, whose names start with two
 * underscores, or into page data with plain names. The JSON is compared as whole strings, so a key
 * that is added, lost or reordered makes a test fail. The last test covers the path helpers for
 * display addresses and path bases.
 */
#include "vantle_publish_core/render/context.hpp"

#include <gtest/gtest.h>

#include "base/json/writer.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace vantle_publish_core::render::context {
namespace {

std::string json(const base::json::Value& v) { return base::json::to_string(v); }

PageContext sample() {
    PageContext page(base::json::Object{{"title", "Site"}});
    page.lang = "en_US";
    page.page_path = "/docs/a.html";
    // Written by hand here; setting page_path does not fill it in.
    page.page_path_base = "/docs/a";
    page.qs = base::json::Object{{"page", 2}, {"q", "x"}};
    return page;
}

TEST(PostView, JsonLeavesOutAbsentTexts) {
    // The creation time is read as UTC: 2024-01-02T03:04:05Z is 1704164645 seconds.
    auto post = test::note("/docs/a.md", "title: A\nslug: a\ntags: [x]\ncreated: 2024-01-02T03:04:05Z");
    const auto bare = PostView::from_post(post, "/docs/a.html");
    // A post without a template or neighbours has no such keys at all, not null ones. Values the
    // test does not choose, such as the id and the update time, are taken from the post itself.
    EXPECT_EQ(json(to_json_value(bare)),
              R"({"created_at":1704164645,"dir":"/docs/","draft":false,"id":")" + post.id + R"(","meta":)" +
                  json(post.meta) + R"(,"path":"/docs/a.md","slug":"a","summary":)" + json(post.summary) +
                  R"(,"tags":["x"],"title":"A","updated_at":)" + std::to_string(post.updated_at) +
                  R"(,"url_path":"/docs/a.html","weight":0})");
    // The same post with the three texts filled in, which must now appear as keys.
    post.template_ = "post.html";
    post.prev_id = "p";
    post.next_id = "n";
    const auto full = to_json_value(PostView::from_post(post, ""));
    EXPECT_EQ(full.as_object().at("template").as_string(), "post.html");
    EXPECT_EQ(full.as_object().at("prev_id").as_string(), "p");
    EXPECT_EQ(full.as_object().at("next_id").as_string(), "n");
}

TEST(PageContext, TemplateVariablesAndPageData) {
    auto page = sample();
    const auto vars = to_vexa_context(page);
    std::string names;
    for (const auto& [name, _] : vars.entries()) names += name + " ";
    // The names come out sorted, and all of them are there even though the sample leaves most
    // fields unset.
    EXPECT_EQ(names,
              "__breadcrumbs __config __env_is_preview __host __lang __page_path __page_path_base __post __qs "
              "__theme_name __theme_version __tpl_path __vantle_publish_version ");
    EXPECT_EQ(json(*vars.get("__qs")), R"({"page":2,"q":"x"})");
    // Unlike the optional texts of a post, a missing post or host is kept as null, so a template
    // can name the variable.
    EXPECT_TRUE(vars.get("__post")->is_null());
    EXPECT_TRUE(vars.get("__host")->is_null());
    EXPECT_EQ(vars.get_shared("__config"), page.config);

    page.request_id = "r1";
    page.page_url = "/docs/a.html";
    page.host = "localhost";
    // The only crumb is both the first and the last one, hence the two flags.
    page.breadcrumbs = std::vector<domain::BreadcrumbItem>{{"Home", "/", true, true}};
    EXPECT_EQ(json(*to_vexa_context(page).get("__breadcrumbs")),
              R"([{"is_first":true,"is_last":true,"title":"Home","url":"/"}])");
    // Takes the page over by move, so the variables had to be built from it before this point.
    const auto data = into_page_data(std::move(page));
    // The missing post stays in the page data as null, and unset theme and version texts appear as
    // empty strings.
    EXPECT_EQ(json(base::json::Value(data)),
              R"({"breadcrumbs":[{"is_first":true,"is_last":true,"title":"Home","url":"/"}],"config":{"title":"Site"},)"
              R"("env_is_preview":false,"host":"localhost","lang":"en_US","page_path":"/docs/a.html",)"
              R"("page_path_base":"/docs/a","page_url":"/docs/a.html","post":null,"qs":{"page":2,"q":"x"},)"
              R"("request_id":"r1","theme_name":"","theme_version":"","tpl_path":"","vantle_publish_version":""})");
}

// For display, a trailing /index.html is cut down to its folder, other .html paths stay, and
// anything else ends with a slash, so /a.htm becomes /a.htm/. A bare index.html has no slash
// before it and is left alone.
TEST(PageContext, DisplayUrlsAndPathBases) {
    for (const auto& [path, url] :
         std::initializer_list<std::pair<const char*, const char*>>{{"/docs/index.html", "/docs/"},
                                                                    {"/index.html", "/"},
                                                                    {"index.html", "index.html"},
                                                                    {"/a/b.html", "/a/b.html"},
                                                                    {"/a.htm", "/a.htm/"},
                                                                    {"/docs", "/docs/"},
                                                                    {"/", "/"},
                                                                    {"", "/"}}) {
        EXPECT_EQ(display_page_url(path), url) << path;
    }
    // The base ends at the first dot, not the last: /blog/index.p2.html gives /blog/index, the
    // same base as the first page of that list. Paths without a dot are unchanged.
    for (const auto& [path, base] :
         std::initializer_list<std::pair<const char*, const char*>>{{"/docs/a.html", "/docs/a"},
                                                                    {"/docs/a.b.html", "/docs/a"},
                                                                    {"/docs/", "/docs/"},
                                                                    {"/", "/"},
                                                                    {"/x.y.z", "/x"},
                                                                    {"/blog/index.p2.html", "/blog/index"}}) {
        EXPECT_EQ(page_path_base(path), base) << path;
    }
}

}  // namespace
}  // namespace vantle_publish_core::render::context

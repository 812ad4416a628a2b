/*
 * Checks three groups of template functions by calling them directly, without rendering a
 * template: configuration lookup, site and asset URLs, and page queries. A test keeps a table of
 * argument objects written as JSON, turns them into call arguments and compares the answer's
 * compact JSON, or its error text, with the expected string. The URL test also swaps the engine's
 * site settings between cases and finally drops the engine.
 */
#include <gtest/gtest.h>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/render/vexa_funcs/config_urls.hpp"
#include "vantle_publish_core/render/vexa_query.hpp"

namespace vantle_publish_core::render {
namespace {

using base::json::Value;

// Takes the parsed value without a check, so the text must be valid JSON.
Value json(std::string_view text) { return base::json::parse(text).value(); }

::vexa::Args args_of(std::string_view object) {
    ::vexa::Args args;
    // Held in a local so that the members outlive the loop over them.
    const Value parsed = json(object);
    for (const auto& [name, value] : parsed.as_object()) args.set(name, value);
    return args;
}

// The answer as compact JSON, or "error: " and the error's text.
std::string answer(const ::vexa::Function& f, std::string_view object) {
    auto got = f.call(args_of(object));
    return got ? base::json::to_string(*got) : "error: " + got.error().to_string();
}

// A key is tried as a literal name as well as a path: "site.title" gives "dotted", while
// "site/title" walks into the nested object. The ~1 escape for a slash counts only after a leading
// slash, so "/a~1b" finds "a/b" and "a~1b" finds nothing.
TEST(ThemeApiConfig, ValuesByNameOrPointer) {
    // A fragment without outer braces, spliced in after the key of a case.
    const std::string config =
        R"("__config":{"site.title":"dotted","site":{"title":"nested"},"list":[1,2],"none":null,"a/b":"slash"})";
    const vexa_funcs::FuncLocalCfg value;
    const vexa_funcs::FuncLocalCfgExist exists;
    // A stored null counts as found: "none" with default 5 gives null and true. A default answers
    // for a missing key in `config`, yet `has_config` still says false.
    struct Case {
        std::string args;
        std::string value;
        std::string exists;
    } cases[] = {
        {R"({"key":"site.title",)" + config + "}", R"("dotted")", "true"},
        {R"({"key":"site/title",)" + config + "}", R"("nested")", "true"},
        {R"({"key":"//site/title",)" + config + "}", R"("nested")", "true"},
        {R"({"key":"list/1",)" + config + "}", "2", "true"},
        {R"({"key":"a~1b",)" + config + "}", "error: not found config, key: a~1b", "false"},
        {R"({"key":"/a~1b",)" + config + "}", R"("slash")", "true"},
        {R"({"key":"none","default":5,)" + config + "}", "null", "true"},
        {R"({"key":"missing","default":[1],)" + config + "}", "[1]", "false"},
        {R"({"key":"///",)" + config + "}", "error: not found config, key: ///", "false"},
        {R"({)" + config + "}", "error: : invalid parameter: key",
         "error: failed to get local config: invalid parameter: key"},
        {R"({"key":1,)" + config + "}", "error: : invalid parameter: key",
         "error: failed to get local config: invalid parameter: key"},
        {R"({"key":"x"})", "error: : not found __config context",
         "error: failed to get local config: not found __config context"},
        {R"({"key":"x","__config":[1]})", "error: not found config, key: x", "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(value, c.args), c.value) << c.args;
        EXPECT_EQ(answer(exists, c.args), c.exists) << c.args;
    }
}

// Only a leading "~/" is replaced by the prefix; "~", "~x" and "/a" come back unchanged, and so
// does an empty url. A missing or null url gives the prefix itself, where the asset prefix
// "/blog/" loses its closing slash. For the number 3 the two functions differ: one falls back to
// the prefix, the other fails.
TEST(ThemeApiConfig, UrlsOnTheSitePrefixes) {
    auto index = std::make_shared<memory_index::index::MemoryPostIndex>("");
    auto engine = std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>());
    const vexa_funcs::FuncBaseUrl base(engine);
    const vexa_funcs::FuncAssetBaseUrl assets(engine);
    struct Case {
        std::string base_prefix, cdn_prefix, args, base, assets;
    } cases[] = {
        {"", "/", "{}", R"("")", R"("")"},
        {"", "/", R"({"url":"~/x.css"})", R"("/x.css")", R"("/x.css")"},
        {"/blog", "/blog/", R"({"url":"~/a/b.css"})", R"("/blog/a/b.css")", R"("/blog/a/b.css")"},
        {"/blog", "/blog/", "{}", R"("/blog")", R"("/blog")"},
        {"/blog", "https://cdn.example/s/", R"({"url":"~/a.js"})", R"("/blog/a.js")",
         R"("https://cdn.example/s/a.js")"},
        {"/blog", "/blog/", R"({"url":""})", R"("")", R"("")"},
        {"/blog", "/blog/", R"({"url":"~"})", R"("~")", R"("~")"},
        {"/blog", "/blog/", R"({"url":"~x"})", R"("~x")", R"("~x")"},
        {"/blog", "/blog/", R"({"url":"/a"})", R"("/a")", R"("/a")"},
        {"/blog", "/blog/", R"({"url":null})", R"("/blog")", R"("/blog")"},
        {"/blog", "/blog/", R"({"url":3})", R"("/blog")",
         "error: parse arguments failed: url: invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) {
        site::SiteConfig site;
        site.base_prefix = c.base_prefix;
        site.cdn_prefix = c.cdn_prefix;
        // The functions were made before the loop, so they must read the site settings at call
        // time to pass.
        engine->replace_site(std::make_shared<const site::SiteConfig>(site));
        EXPECT_EQ(answer(base, c.args), c.base) << c.base_prefix << " " << c.args;
        EXPECT_EQ(answer(assets, c.args), c.assets) << c.cdn_prefix << " " << c.args;
    }
    // This was the last owning pointer; the functions hold none, so the next call reports the
    // missing engine.
    engine.reset();
    EXPECT_EQ(answer(base, "{}"), "error: publishing engine is gone");
}

// Without an object in `__qs` the answer is empty even if page=2 is given. A null inside `__qs` is
// dropped, but a null argument is an error. The strict encoding covers dots too, so 1.5 becomes
// 1%2E5, and names are encoded like values: "a b&" becomes a%20b%26.
TEST(ThemeApiConfig, PageQueries) {
    const vexa_query::FuncPageQuery query;
    struct Case {
        std::string args, query;
    } cases[] = {
        {"{}", R"("")"},
        {R"({"page":2})", R"("")"},
        {R"({"__qs":[1],"page":2})", R"("")"},
        {R"({"__qs":{"tag":"a b","page":1},"page":2})", R"("page=2&tag=a%20b")"},
        {R"({"__qs":{"q":"x&y=z"},"__":"unnamed","__lang":"en"})", R"("q=x%26y%3Dz")"},
        {R"({"__qs":{"drop":null,"list":[1]},"on":true,"f":1.5})", R"("f=1%2E5&on=true")"},
        {R"({"__qs":{"a b&":"1"}})", R"("a%20b%26=1")"},
        {R"({"__qs":{},"bad":null})", "error: invalid type of query paramater"},
        {R"({"__qs":{},"bad":{}})", "error: invalid type of query paramater"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(query, c.args), c.query) << c.args;
}

}  // namespace
}  // namespace vantle_publish_core::render

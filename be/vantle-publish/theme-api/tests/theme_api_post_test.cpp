#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "render/vexa_funcs/post_lookup.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/doc_ir.hpp"
#include "vantle_publish_core/render/vexa_funcs/nav.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_detail.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_funcs.hpp"
#include "vantle_publish_core/testing/index_support.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace vantle_publish_core::render {
namespace {

using base::json::Value;
using doc_ir::FlatNavLink;
using test::note;
using vantle_markdown::inner_link::InnerLinkResolveError;

// Wiki-link targets by name; "fails" gives the resolver's own error.
class MapResolver final : public engine::AssetResolver {
public:
    // The three kinds of result lead to different lookup errors: an error passes its own text on,
    // an empty optional means the link was skipped, and a URL is then searched for in the index.
    std::expected<std::optional<std::string>, InnerLinkResolveError> resolve_inner_link(
        std::string_view current, std::string_view link) const override {
        // Recorded before the branches, so it holds the page of the latest call even when the link
        // does not resolve.
        seen_current = std::string(current);
        if (link == "fails") return std::unexpected(InnerLinkResolveError::unresolved(link, "no such post"));
        // The URL carries a fragment, which the lookup has to drop before it can match a post.
        if (link == "guide#setup") return std::optional<std::string>(setup_url + "#setup");
        // A relative link needs a page to start from; an empty one gives no result.
        if (link == "./setup") return current.empty() ? std::nullopt : std::optional<std::string>(setup_url);
        // A URL that belongs to no post, for the case where resolving works and the search after
        // it fails.
        if (link == "gone") return std::optional<std::string>("/gone.html");
        return std::nullopt;
    }
    std::string setup_url;  // the index's URL of /guide/setup.md
    // Mutable because the overridden method is const.
    mutable std::string seen_current;
};

// Mixes the link forms that navigation has to handle: the root, a folder index with nested
// entries, a query string and an external address.
constexpr std::string_view nav_html =
    "<ul><li><a href=\"/\">Home</a></li><li><a href=\"/guide/index.html\">Guide</a><ul>"
    "<li><a href=\"/guide/intro.html\">Intro</a></li><li><a href=\"/guide/setup.html?x=1\">Setup</a></li></ul></li>"
    "<li><a href=\"https://x.org/\">Out</a></li></ul>";

// A navigation note listing /b.html twice.
constexpr std::string_view twice_html =
    "<ul><li><a href=\"/a.html\">A</a></li><li><a href=\"/b.html\">B</a><ul><li><a href=\"/c.html\">C</a></li></ul>"
    "</li><li><a href=\"/b.html\">B again</a></li><li><a href=\"/d.html\">D</a></li></ul>";

// A full render: the post's path and the call's lazy_img, with a navigation list.
class CountingExtensions final : public engine::RenderExtensions {
public:
    ::vexa::Result<std::optional<Value>> serialize_post_for_vexa(const std::shared_ptr<render::RenderSite>&,
                                                                 const domain::SharedPost& post, bool full,
                                                                 const ::vexa::Args& args) const override {
        // The short view returns before the counter, so `renders` counts full renders alone.
        if (!full) {
            base::json::Object view;
            view["path"] = Value(post->logical_path);
            return std::optional<Value>(Value(std::move(view)));
        }
        // Counted before the empty post is handled, so renders that give nothing are counted too.
        ++renders;
        if (post->logical_path == "/empty.md") return std::optional<Value>{};
        if (post->logical_path == "/guide/_nav.md" || post->logical_path == "/twice/_nav.md") {
            base::json::Object nav;
            nav["content_html"] = Value(std::string(post->logical_path == "/twice/_nav.md" ? twice_html : nav_html));
            return std::optional<Value>(Value(std::move(nav)));
        }
        base::json::Object detail;
        detail["path"] = Value(post->logical_path);
        // The number stands where HTML text is expected, to test details without usable content.
        // The other HTML holds a query, a fragment and a ".." step for the link checks.
        detail["content_html"] = post->logical_path == "/number.md"
                                     ? Value(std::uint64_t{7})
                                     : Value(std::string("<ul><li><a href=\"/a.html?x=1#s\">A</a><ul><li><a "
                                                         "href=\"/b/../c.html\">C</a></li></ul></li></ul>"));
        // Copied out only when the call gave it, so a plain call has no such member.
        if (const Value* lazy = args.get("lazy_img")) detail["lazy"] = *lazy;
        return std::optional<Value>(Value(std::move(detail)));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }
    // Mutable and atomic: the counting method is const and may be called from several threads
    // without a race on the counter.
    mutable std::atomic<int> renders{0};
};

// Index, engine, resolver and renderer are shared by the helpers below. Each test gets its own
// set, so counts and cached details start afresh.
class ThemeApiPosts : public ::testing::Test {
protected:
    void SetUp() override {
        memory_index::snapshot::IndexRebuildInput in;
        auto timed = note("/timeless.md", "title: Timeless\nid: timeless");
        // Without a content time and size, the cache key has to use the update time 1234 instead.
        timed.content_mtime_ns = 0;
        timed.content_size = 0;
        timed.updated_at = 1234;
        auto setup = note("/guide/setup.md", "title: Setup\nid: setup");
        content_resources::ContentResourceRef image;
        image.kind = content_resources::ContentResourceKind::Image;
        image.src = "https://x.org/a.png";
        setup.content_resources = {image};
        in.posts = {note("/guide/index.md", "title: Guide\nid: guide-index"),
                    setup,
                    note("/guide/intro.md", "title: Intro\nid: intro"),
                    note("/empty.md", "id: empty"),
                    note("/number.md", "id: number"),
                    note("/guide/_nav.md", "id: nav"),
                    note("/twice/_nav.md", "id: twice"),
                    timed};
        index->reset_posts(std::move(in));
        // The resolver returns URLs of the index, so the index must be filled first; value()
        // relies on the setup note being there.
        resolver->setup_url = index->get_post_url("/guide/setup.md").value();
        engine->set_assets(resolver);
        engine->set_extensions(extensions);
    }
    // Reduces a lookup to one string: the path of the post, "(none)" when nothing was found
    // without an error, or the error chain.
    std::string lookup(std::initializer_list<std::pair<const char*, Value>> entries) const {
        ::vexa::Args args;
        for (const auto& [k, v] : entries) args.set(k, v);
        auto post = vexa_funcs::fetch_post_core(engine, args);
        if (!post) return "error: " + post.error().display_chain();
        return *post ? (*post)->logical_path : "(none)";
    }
    ::vexa::Args detail_args(std::initializer_list<std::pair<const char*, Value>> entries) const {
        ::vexa::Args args;
        for (const auto& [k, v] : entries) args.set(k, v);
        return args;
    }

    // Declared before the engine, which is constructed from it.
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>());
    std::shared_ptr<MapResolver> resolver = std::make_shared<MapResolver>();
    std::shared_ptr<CountingExtensions> extensions = std::make_shared<CountingExtensions>();
};

// A current post with nothing but its path, which is enough for resolving relative links.
Value post_at(std::string path) {
    base::json::Object post;
    post["path"] = Value(std::move(path));
    return Value(std::move(post));
}

// Covers the ways to name a post and the rule for a missing one: an absolute path or folder
// without a post gives "(none)", while a wiki link that leads nowhere is an error.
TEST_F(ThemeApiPosts, LookupByIdPathFolderAndWikiLink) {
    const std::string relative_error =
        "error: post path `[[./setup]]` requires current page post context for relative path; use slug, title, or "
        "absolute path (e.g. `[[/path/to.md]]`), or call from a post page";
    // The id is asked from the index, so the test does not depend on the id in the note's header
    // being used as it stands.
    const std::string intro_id = index->find_by_path("/guide/intro.md")->id;
    // An id wins over a path given beside it. The id is taken exactly, so a leading space finds
    // nothing, whereas a path is trimmed. "/guide/" stands for the index note in that folder. For
    // "[[guide#setup|Setup]]" the label is cut off before the resolver is asked. With
    // allow_missing a relative link on no page gives "(none)" in place of the error.
    const std::vector<std::pair<std::string, std::string>> seen = {
        {lookup({{"id", Value(intro_id)}, {"path", Value("/guide/setup.md")}}), "/guide/intro.md"},
        {lookup({{"id", Value(" " + intro_id)}}), "(none)"},
        {lookup({}), "error: one of id or path is required"},
        {lookup({{"path", Value("  /guide/setup.md ")}}), "/guide/setup.md"},
        {lookup({{"path", Value("   ")}}), "error: post's path is required"},
        {lookup({{"path", Value("/guide/")}}), "/guide/index.md"},
        {lookup({{"path", Value("/nowhere/")}}), "(none)"},
        {lookup({{"path", Value("/missing.md")}}), "(none)"},
        {lookup({{"path", Value("[[guide#setup|Setup]]")}}), "/guide/setup.md"},
        {lookup({{"path", Value("[[./setup]]")}}), relative_error},
        {lookup({{"path", Value("[[./setup]]")}, {"__request_id", Value(std::uint64_t{5})}}), relative_error},
        {lookup({{"path", Value("[[./setup]]")}, {"allow_missing", Value(true)}}), "(none)"},
        {lookup({{"path", Value("[[./setup]]")}, {"__post", post_at("/guide/intro.md")}}), "/guide/setup.md"},
        {lookup({{"path", Value("[[fails]]")}}),
         "error: post path `[[fails]]`: " +
             InnerLinkResolveError::unresolved("fails", "no such post").format_message()},
        {lookup({{"path", Value("[[unknown]]")}}),
         "error: post path `[[unknown]]` cannot resolve (inner link skipped)"},
        {lookup({{"path", Value("[[gone]]")}}),
         "error: post path `[[gone]]` resolved URL `/gone.html` but no post found"},
        {lookup({{"path", Value(true)}}),
         "error: parse post fetch arguments failed: path: invalid type: boolean `true`, expected a string"},
    };
    for (const auto& [got, want] : seen) EXPECT_EQ(got, want);
    // Looked up once more, because the list above ended with other calls that overwrote the
    // recorded page.
    lookup({{"path", Value("[[./setup]]")}, {"__post", post_at("/guide/intro.md")}});
    EXPECT_EQ(resolver->seen_current, "/guide/intro.md");
}

// Arguments made for a second lookup keep the names starting with two underscores, so page and
// language carry over. The former id must go: it would win over the new path. A single underscore,
// as in `_x`, is not enough to be kept.
TEST_F(ThemeApiPosts, ArgumentsForAPathKeepOnlyHiddenEntries) {
    auto args = detail_args({{"__post", post_at("/a.md")},
                             {"__lang", Value("en")},
                             {"__", Value("first")},
                             {"allow_missing", Value(true)},
                             {"id", Value("x")},
                             {"_x", Value(1)}});
    const ::vexa::Args out = vexa_funcs::post_fetch_args_for_path(args, "/guide/setup.md");
    std::vector<std::string> names;
    out.for_each([&](std::string_view name, const Value&) { names.emplace_back(name); });
    // Sorted so that the check does not depend on the order in which the arguments are visited.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"__", "__lang", "__post", "path"}));
    EXPECT_EQ(out.get("path")->as_string(), "/guide/setup.md");
}

// Uses the render count to show which arguments share a cached detail and which lead to a render
// of their own.
TEST_F(ThemeApiPosts, DetailsRenderOncePerKey) {
    // Gives null both for a failed call and for a post without details; the check inside tells the
    // two apart.
    auto detail = [&](std::initializer_list<std::pair<const char*, Value>> entries) {
        auto got = vexa_funcs::fetch_post_detail(engine, detail_args(entries));
        EXPECT_TRUE(got) << got.error().to_string();
        return got ? *got : nullptr;
    };
    // Started before the first call, so that the media events of that call would be seen.
    test_log::Capture log;
    auto first = detail({{"path", Value("/guide/setup.md")}});
    ASSERT_TRUE(first);
    // The first text keeps query and fragment, while the second is the bare path used for
    // matching. The ".." step is resolved: "/b/../c.html" becomes "/c.html".
    EXPECT_EQ(first->flat_nav_links(),
              (std::vector<FlatNavLink>{{"/a.html?x=1#s", "/a.html", "A"}, {"/c.html", "/c.html", "C"}}));
    ASSERT_TRUE(first->nav_nodes());
    EXPECT_EQ(extensions->renders, 1);
    const auto media_checks = [&] {
        return std::count_if(log.events().begin(), log.events().end(),
                             [](const test_log::Recorded& e) { return e.message == "ensure_post_media_in_dist"; });
    };
    // A fresh render does not log this event itself; the count rises with the first cache hit
    // below.
    EXPECT_EQ(media_checks(), 0);
    // The same key: by id, the site's lazy_img (false) given, an empty __lang.
    detail(
        {{"id", Value(index->find_by_path("/guide/setup.md")->id)}, {"lazy_img", Value(false)}, {"__lang", Value("")}});
    // Still 1, so the three differences in that call do not change the key.
    EXPECT_EQ(extensions->renders, 1);
    EXPECT_EQ(media_checks(), 1);  // a hit still puts the post's media into the output
    // Differs from the site's setting, so it needs a render of its own.
    detail({{"path", Value("/guide/setup.md")}, {"lazy_img", Value(true)}});
    EXPECT_EQ(extensions->renders, 2);
    detail({{"path", Value("/guide/setup.md")}, {"exclude_tags", Value("private")}});
    EXPECT_EQ(extensions->renders, 3);
    // The generation is part of the key, so details rendered under the former settings are no
    // longer found.
    engine->bump_config_generation();
    detail({{"path", Value("/guide/setup.md")}});
    EXPECT_EQ(extensions->renders, 4);
    // Nothing rendered is not kept; a non-string content_html gives no navigation.
    EXPECT_EQ(detail({{"path", Value("/empty.md")}}), nullptr);
    // Asked a second time to show that the empty result was not stored: these two calls raise the
    // count from 4 to 6.
    EXPECT_EQ(detail({{"path", Value("/empty.md")}}), nullptr);
    EXPECT_EQ(extensions->renders, 6);
    auto number = detail({{"path", Value("/number.md")}});
    // The detail itself exists; what is missing is the text content and what would be derived from
    // it.
    EXPECT_FALSE(number->content_html());
    EXPECT_FALSE(number->nav_nodes());
    EXPECT_FALSE(number->flat_nav_links());
    // A missing post is null without an error, as it is for the plain lookup.
    EXPECT_EQ(detail({{"path", Value("/missing.md")}}), nullptr);
}

// Pins down which inputs tell cached details apart. A missing entry would let two different pages
// share one detail, and a needless one would cause extra renders.
TEST_F(ThemeApiPosts, CacheKeys) {
    using post_fetch_cache::PostDetailCacheKey;
    const auto setup = index->find_by_path("/guide/setup.md");
    const auto timeless = index->find_by_path("/timeless.md");
    // The key without arguments, from which the expected keys below are derived.
    const auto plain = vexa_funcs::build_cache_key(*setup, {}, *engine);
    EXPECT_EQ(plain.path, "/guide/setup.md");
    EXPECT_EQ(plain.content_mtime, setup->content_mtime_ns);
    EXPECT_EQ(plain.content_size, setup->content_size);
    EXPECT_EQ(plain.lang, engine->build_materialize_opts(std::nullopt).lang);
    // Written out as text, so a change of the version in the code must be made here as well.
    EXPECT_EQ(plain.version, "v5");
    EXPECT_EQ(plain.config_generation, engine->config_generation());
    // Copies the plain key and changes the copy, so a case states just the fields that differ.
    auto with = [&](auto change) {
        PostDetailCacheKey key = plain;
        change(key);
        return key;
    };
    // The id, allow_missing and `__page_url` leave the key as it is. So do values of the wrong
    // kind, such as lazy_img as text or exclude_tags as a list, and an empty `__lang`.
    struct Case {
        domain::SharedPost post;
        std::string args;
        PostDetailCacheKey want;
    } cases[] = {
        {setup, R"({"id":"other","allow_missing":true,"__page_url":"/x.html"})", plain},
        {setup, R"({"lazy_img":true})", with([](PostDetailCacheKey& k) { k.lazy_img = true; })},
        {setup, R"({"lazy_img":false})", plain},  // the site's setting
        {setup, R"({"lazy_img":"true"})", plain},
        {setup, R"({"exclude_tags":"private"})", with([](PostDetailCacheKey& k) { k.exclude_tags = "private"; })},
        {setup, R"({"exclude_tags":["private"]})", plain},
        {setup, R"({"__lang":""})", plain},
        {setup, R"({"__lang":"de"})", with([](PostDetailCacheKey& k) { k.lang = "de"; })},
        {timeless, "{}", with([&](PostDetailCacheKey& k) {
             k.path = "/timeless.md";
             k.content_mtime = 1234;  // no content time or size: the update time
             k.content_size = 0;
         })},
    };
    for (const auto& c : cases) {
        ::vexa::Args args;
        // Keeps the parsed object alive while its members are copied into the arguments.
        const Value parsed = base::json::parse(c.args).value();
        for (const auto& [name, value] : parsed.as_object()) args.set(name, value);
        EXPECT_EQ(vexa_funcs::build_cache_key(*c.post, args, *engine), c.want) << c.args;
    }
    // Raises the generation by one, and the rest of the key must stay equal.
    engine->bump_config_generation();
    EXPECT_EQ(vexa_funcs::build_cache_key(*setup, {}, *engine),
              with([&](PostDetailCacheKey& k) { k.config_generation = plain.config_generation + 1; }));
}

// Besides `__post`, a call can carry a request id, and the lookup then takes the current post from
// the page data stored for that request.
TEST_F(ThemeApiPosts, CurrentPageFromThePageDataOfTheRequest) {
    test_support::TempDir dir;
    auto pool = js_render::JsRenderPool::create(1, dir / "render.js", nullptr);
    ASSERT_TRUE(pool) << pool.error().display_chain();
    // Has to come before the page data is stored, because that call is handed only the page and
    // the engine.
    engine->set_js_render(*pool);
    context::PageContext page(base::json::Object{});
    // The page's post is intro, so the path seen by the resolver tells this source from `__post`,
    // which names the index note.
    page.post = context::PostRecord::make(
        context::PostView::from_post(*index->find_by_path("/guide/intro.md"), "/guide/intro.html"));
    // Gives back the id under which the page data can be found again.
    const auto request = context::seed_js_render_context(page, *engine);
    ASSERT_TRUE(request);
    const std::string relative_error =
        "error: post path `[[./setup]]` requires current page post context for relative path; use slug, title, or "
        "absolute path (e.g. `[[/path/to.md]]`), or call from a post page";
    // An unknown id, whether text or number, counts as no page at all and gives the usual error.
    // The last case pairs an unknown id with a `__post`, which is enough on its own.
    const std::vector<std::pair<std::string, std::string>> seen = {
        {lookup({{"path", Value("[[./setup]]")}, {"__request_id", Value(*request)}}), "/guide/setup.md"},
        {lookup({{"path", Value("[[./setup]]")}, {"__request_id", Value("unknown")}}), relative_error},
        {lookup({{"path", Value("[[./setup]]")}, {"__request_id", Value(std::uint64_t{5})}}), relative_error},
        // The page's own post comes first.
        {lookup({{"path", Value("[[./setup]]")},
                 {"__request_id", Value("unknown")},
                 {"__post", post_at("/guide/index.md")}}),
         "/guide/setup.md"},
    };
    for (const auto& [got, want] : seen) EXPECT_EQ(got, want);
    // The recorded page comes from the last entry of the list, as a braced list is evaluated from
    // left to right.
    EXPECT_EQ(resolver->seen_current, "/guide/index.md");
    // With the request id alone, the current post comes from the stored page.
    lookup({{"path", Value("[[./setup]]")}, {"__request_id", Value(*request)}});
    EXPECT_EQ(resolver->seen_current, "/guide/intro.md");
    // The engine is a fixture member and outlives the temporary directory the pool was created
    // with, so it lets go of the pool before the test's locals are destroyed.
    engine->set_js_render(nullptr);
}

// The flat list keeps links inside lists that stay on the site; the external address, the bare
// "#top" and the link in the paragraph are left out.
TEST(FlatNavLinks, HrefsBecomeSiteRelativeLinks) {
    const auto links = doc_ir::extract_flat_nav_links(
        "<ul><li><a href=\"/docs/a.html?x=1#s\">A <b>b</b></a><a>none</a></li>"
        "<li><a href=\"https://x.org/\">out</a><a href=\"#top\">top</a><a href=\"/docs/b/../c.html\">C</a></li></ul>"
        "<p><a href=\"/outside.html\">not in a list</a></p>");
    // Markup inside a link is reduced to its text, so A <b>b</b> gives "A b". A link without an
    // address is kept and points to the root.
    EXPECT_EQ(links, (std::vector<FlatNavLink>{{"/docs/a.html?x=1#s", "/docs/a.html", "A b"},
                                               {"/", "/", "none"},
                                               {"/docs/c.html", "/docs/c.html", "C"}}));
}

// Reads one navigation note through three functions: the trail to the current page, its neighbours
// and the whole tree.
TEST_F(ThemeApiPosts, NavigationFromTheNavNote) {
    const vexa_funcs::FuncNavPath path(engine);
    const vexa_funcs::FuncNavTree tree(engine);
    const vexa_funcs::FuncNavIndicator indicator(engine);
    auto call = [](const ::vexa::Function& f, std::string_view object) {
        ::vexa::Args args;
        const Value parsed = base::json::parse(object).value();
        for (const auto& [name, value] : parsed.as_object()) args.set(name, value);
        auto got = f.call(args);
        return got ? base::json::to_string(*got) : "error: " + got.error().to_string();
    };
    // The spaces around the path are intended: the functions must trim it.
    const std::string nav = R"("from_file":" /guide/_nav.md ",)";
    // The trail entry of the folder, shared by several expected results.
    const std::string guide = R"({"caption":"Guide","url":"/guide/index.html"})";
    // Pages are matched without their query, so "/guide/setup.html" finds the entry with "?x=1"
    // and "/index.html?y=2" finds "/". Setup has no next page, since the one link after it is
    // external. A page missing from the note gets the trail of its folder, here Guide, followed by
    // the merge entries; entries whose URLs the note already lists add nothing. Such a page has no
    // neighbours.
    struct Case {
        std::string args, path, indicator;
    } cases[] = {
        {"{" + nav + R"("__page_path":"/guide/setup.html"})",
         "[" + guide + R"(,{"caption":"Setup","url":"/guide/setup.html?x=1"}])",
         R"({"prev":{"link":"/guide/intro.html","title":"Intro"}})"},
        {"{" + nav + R"("__page_path":"/guide/"})", "[" + guide + "]",
         R"({"next":{"link":"/guide/intro.html","title":"Intro"},"prev":{"link":"/","title":"Home"}})"},
        {"{" + nav + R"("__page_path":"/index.html?y=2"})", R"([{"caption":"Home","url":"/"}])",
         R"({"next":{"link":"/guide/index.html","title":"Guide"}})"},
        {"{" + nav + R"("__page_path":"/guide/deep/x.html","merge":[{"caption":"X","url":"/guide/deep/x.html"}]})",
         "[" + guide + R"(,{"caption":"X","url":"/guide/deep/x.html"}])", "{}"},
        {"{" + nav +
             R"("__page_path":"/guide/deep/x.html","merge":[{"caption":"Home","url":"/"},{"caption":"Again","url":"/guide/index.html"}]})",
         "[" + guide + "]", "{}"},
        {"{" + nav + R"("__page_path":"/guide/deep/x.html"})", "[" + guide + "]", "{}"},
        {"{" + nav + R"("__page_path":"/elsewhere.html"})", "[]", "{}"},
        {R"({"from_file":"/guide/_nav.md"})",
         "error: call nav_path failed: parse nav_path arguments failed: missing field `__page_path`",
         "error: call nav_indicatory failed: parse nav_indicator arguments failed: missing field `__page_path`"},
        {R"({"from_file":"/nowhere.md","__page_path":"/"})", "error: call nav_path failed: not found nav file",
         "error: call nav_indicatory failed: not found nav file"},
    };
    // Both functions get the same arguments, so their answers can be compared row by row,
    // including the different prefixes of their errors.
    for (const auto& c : cases) {
        EXPECT_EQ(call(path, c.args), c.path) << c.args;
        EXPECT_EQ(call(indicator, c.args), c.indicator) << c.args;
    }
    const std::string whole = call(tree, "{" + nav + R"("__page_path":"/guide/intro.html"})");
    // The tree keeps the external link, which the flat list used for neighbours drops.
    EXPECT_NE(whole.find(R"("link":"https://x.org/")"), std::string::npos) << whole;
    EXPECT_NE(whole.find(R"("paths":[)" + guide + R"(,{"caption":"Intro","url":"/guide/intro.html"}])"),
              std::string::npos)
        << whole;
    EXPECT_EQ(extensions->renders, 1);  // the note rendered once, its links kept with it
}

// The flat list holds A, B, C, "B again" and D. For /b.html the first match counts, so its
// neighbours are A and C.
TEST_F(ThemeApiPosts, APageListedTwiceTakesItsFirstPlace) {
    auto call = [&](const ::vexa::Function& f, std::string_view page) {
        ::vexa::Args args;
        args.set("from_file", Value("/twice/_nav.md"));
        args.set("__page_path", Value(std::string(page)));
        auto got = f.call(args);
        return got ? base::json::to_string(*got) : "error: " + got.error().to_string();
    };
    const vexa_funcs::FuncNavPath path(engine);
    const vexa_funcs::FuncNavIndicator indicator(engine);
    EXPECT_EQ(call(path, "/b.html"), R"([{"caption":"B","url":"/b.html"}])");
    EXPECT_EQ(call(indicator, "/b.html"),
              R"({"next":{"link":"/c.html","title":"C"},"prev":{"link":"/a.html","title":"A"}})");
    EXPECT_EQ(call(path, "/c.html"), R"([{"caption":"B","url":"/b.html"},{"caption":"C","url":"/c.html"}])");
    // The second listing is still an entry of its own: it comes right before D, so D points back
    // to "B again".
    EXPECT_EQ(call(indicator, "/d.html"), R"({"prev":{"link":"/b.html","title":"B again"}})");
    // The first entry has no "prev" member at all, rather than a null one.
    EXPECT_EQ(call(indicator, "/a.html"), R"({"next":{"link":"/b.html","title":"B"}})");
}

// Runs the short view, the existence check and the full details on the same arguments, since they
// share one lookup and must agree on what is missing and what is an error.
TEST_F(ThemeApiPosts, SinglePostFunctions) {
    const vexa_funcs::FuncPostMeta meta(engine);
    const vexa_funcs::FuncPostExist exists(engine);
    const vexa_funcs::FuncPostDetail detail(engine);
    auto call = [](const ::vexa::Function& f, std::string_view object) {
        ::vexa::Args args;
        const Value parsed = base::json::parse(object).value();
        for (const auto& [name, value] : parsed.as_object()) args.set(name, value);
        auto got = f.call(args);
        return got ? base::json::to_string(*got) : "error: " + got.error().to_string();
    };
    const std::string relative =
        "post path `[[./setup]]` requires current page post context for relative path; use "
        "slug, title, or absolute path (e.g. `[[/path/to.md]]`), or call from a post page";
    // A missing post is null, false and null. Arguments that cannot be looked up are an error in
    // all three, so the existence check does not answer false for them; allow_missing turns the
    // relative link on no page into a missing post.
    struct Case {
        std::string args, meta, exists, detail;
    } cases[] = {
        {R"({"path":"/guide/setup.md"})", R"({"path":"/guide/setup.md"})", "true",
         R"({"content_html":"<ul><li><a href=\"/a.html?x=1#s\">A</a><ul><li><a href=\"/b/../c.html\">C</a></li></ul></li></ul>","path":"/guide/setup.md"})"},
        {R"({"path":"/missing.md"})", "null", "false", "null"},
        {"{}", "error: fetch post item failed: one of id or path is required",
         "error: fetch post item failed: one of id or path is required",
         "error: fetch post item failed: one of id or path is required"},
        {R"({"path":"[[./setup]]"})", "error: fetch post item failed: " + relative,
         "error: fetch post item failed: " + relative, "error: fetch post item failed: " + relative},
        {R"({"path":"[[./setup]]","allow_missing":true})", "null", "false", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(meta, c.args), c.meta) << c.args;
        EXPECT_EQ(call(exists, c.args), c.exists) << c.args;
        // The full details hold the HTML as rendered, with the ".." step still in the link; paths
        // are cleaned only in the derived links.
        EXPECT_EQ(call(detail, c.args), c.detail) << c.args;
    }
}

}  // namespace
}  // namespace vantle_publish_core::render

/*
 * Checks the listing functions of the theme API against a small in-memory index: posts,
 * neighbours, tag counts, folders and media. Most cases go through a rendered template, so
 * argument reading, the query and the error chain are covered together; others call the registered
 * function or the argument reader directly. The fixture fills the index first and then registers
 * the functions on its own template set. Expected texts name posts as "@title", which is replaced
 * by the real id before use.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "support/env_var.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/render/vexa_funcs/listing_args.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vantle_publish_core/render/vexa_register.hpp"
#include "vantle_publish_core/testing/index_support.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
namespace {

using base::json::Value;
using content_resources::ContentResourceKind;
using content_resources::ContentResourceRef;
using test::note;

// Unchecked like the other test readers: the text must be valid JSON.
Value value_of(std::string_view text) { return base::json::parse(text).value(); }

// Sets just kind and source; the remaining fields keep their defaults, and the expected media JSON
// below depends on them.
ContentResourceRef resource(ContentResourceKind kind, std::string src) {
    ContentResourceRef ref;
    ref.kind = kind;
    ref.src = std::move(src);
    return ref;
}

// GoogleTest builds a new fixture object for each test, so index changes made in one test do not
// reach the next.
class ThemeApiListings : public ::testing::Test {
protected:
    // With default arguments four of these eight notes are listed: g2, g1, c and a. The folder
    // index, the draft b, the note under /docs/_x and the one tagged private stay out, and the
    // totals expected below rest on that.
    void SetUp() override {
        memory_index::snapshot::IndexRebuildInput in;
        // Two images around an audio file, so that filtering by kind can be told from keeping the
        // stored order.
        auto gallery = note("/docs/guide/g2.md", "title: g2\ndate: 2024-01-06");
        gallery.content_resources = {resource(ContentResourceKind::Image, "https://x.org/a.png"),
                                     resource(ContentResourceKind::Audio, "https://x.org/a.mp3"),
                                     resource(ContentResourceKind::Image, "//cdn.x.org/b.png")};
        in.posts = {note("/index.md", "title: home\ndate: 2024-01-01"),
                    note("/docs/a.md", "title: a\ndate: 2024-01-02\ntags: [x, y]"),
                    note("/docs/b.md", "title: b\ndate: 2024-01-03\ntags: [x]\ndraft: true"),
                    note("/docs/c.md", "title: c\ndate: 2024-01-04\ntags: [Y]"),
                    note("/docs/guide/g1.md", "title: g1\ndate: 2024-01-05\ntags: [x]"),
                    gallery,
                    note("/docs/_x/hidden.md", "title: hidden\ndate: 2024-01-07"),
                    note("/secret.md", "title: secret\ndate: 2024-01-08\ntags: [private]")};
        index->reset_posts(std::move(in));
        vexa_register::register_vexa_extensions(engine, te);
    }

    // The template rendered with `__post` (null when not given); "error: " and the chain on failure.
    std::string render(const std::string& tpl, std::optional<std::string_view> post = std::nullopt) {
        ::vexa::Context context;
        // The marks are replaced in the page's post as well as in the template, so both name the
        // same ids.
        context.insert("__post", post ? value_of(ids(std::string(*post))) : Value());
        auto out = te.render_str(ids(tpl), context);
        return out ? *out : "error: " + out.error().display_chain();
    }

    // The ids of a `posts` call and its total: "a,c/2".
    std::string listed(const std::string& call, std::optional<std::string_view> post = std::nullopt) {
        // Joins the titles with commas and adds a slash and the total. The total counts the
        // matches before offset and limit: with four matches in date order, offset=1 and limit=1
        // give "c/4".
        return render(
            "{% set r = posts(" + call + R"() %}{{ r.items | map(attribute="title") | join(sep=",") }}/{{ r.total }})",
            post);
    }

    // The text with every "@name" replaced by the id of the post titled name.
    std::string ids(std::string text) const {
        // All of these paths must be in the index, because the post found is used without a check.
        for (const char* path : {"/docs/guide/g1.md", "/docs/guide/g2.md", "/docs/a.md", "/docs/b.md", "/docs/c.md"}) {
            const auto post = index->find_by_path(path);
            // The title is read at call time: once the note a is retitled a2, its mark is "@a2".
            // The match is plain text, so "@a" would also hit the start of a longer word such as
            // "@abc".
            const std::string mark = "@" + post->title;
            // The search goes on from the place just replaced, so the loop ends only as long as an
            // id does not contain its own mark.
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
                text.replace(at, mark.size(), post->id);
            }
        }
        return text;
    }

    // Must stay declared before the engine, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>());
    ::vexa::Vexa te;
};

// Stands for a page showing the post a in /docs/.
constexpr std::string_view in_docs = R"({"id":"@a","dir":"/docs/","title":"a"})";
// Oldest first, which gives the fixture's visible posts the order a, c, g1, g2.
const std::string by_date = R"(order_by="date", order_direction="asc")";

// Covers how folder, current post, tags and paging narrow a listing.
TEST_F(ThemeApiListings, PagesOfAListing) {
    // Unset for the whole test, since a value in the environment would override the draft argument
    // of the cases.
    const test_support::EnvVar draft("VANTLE_DRAFT", std::nullopt);
    // The current post is left out of its own listing: in /docs the page of a sees "c/1", and
    // include_myself=true gives "a,c/2". An empty id excludes nothing. A named folder is listed
    // without its subfolders unless recursive=true, while a call without dir covers the whole
    // site. An offset past the end gives no items but keeps the total, and an unknown argument is
    // ignored.
    struct Case {
        std::string call;
        std::optional<std::string_view> post;
        std::string want;
    } cases[] = {
        {"", std::nullopt, "g2,g1,c,a/4"},
        {by_date, std::nullopt, "a,c,g1,g2/4"},
        {by_date + R"(, dir="./guide")", in_docs, "g1,g2/2"},
        {by_date + R"(, dir=" /docs ")", in_docs, "c/1"},
        {by_date + R"(, dir="/docs", include_myself=true)", in_docs, "a,c/2"},
        {by_date + R"(, dir="/docs")", R"({"id":"","dir":"/docs/"})", "a,c/2"},
        {by_date + R"(, dir="/docs")", R"(["@a"])", "c/1"},
        {by_date + R"(, dir="/docs", recursive=true)", std::nullopt, "a,c,g1,g2/4"},
        {by_date + R"(, draft=true, dir="/docs")", std::nullopt, "a,b,c/3"},
        {by_date + R"(, tags=["x"])", std::nullopt, "a,g1/2"},
        {by_date + R"(, include_dir_index=true, limit=2)", std::nullopt, "home,a/5"},
        {by_date + ", offset=1, limit=1", std::nullopt, "c/4"},
        {by_date + ", offset=10", std::nullopt, "/4"},
        {by_date + ", colour=\"red\"", std::nullopt, "a,c,g1,g2/4"},
    };
    for (const auto& c : cases) EXPECT_EQ(listed(c.call, c.post), c.want) << c.call;
}

// The variable wins over the argument when it is set: "1" shows drafts even with draft=false, and
// the other values tried, "0", "true" and the empty string, hide them even with draft=true. Unset,
// the argument decides.
TEST_F(ThemeApiListings, DraftsFollowTheEnvironment) {
    struct Case {
        std::optional<std::string> env;
        std::string draft;
        std::string want;
    } cases[] = {
        {std::nullopt, "false", "a,c/2"}, {std::nullopt, "true", "a,b,c/3"}, {"1", "false", "a,b,c/3"},
        {"0", "true", "a,c/2"},           {"true", "true", "a,c/2"},         {"", "true", "a,c/2"},
    };
    for (const auto& c : cases) {
        // Made inside the loop and before the call, so that the listing sees this case's value.
        const test_support::EnvVar env("VANTLE_DRAFT", c.env);
        EXPECT_EQ(listed(by_date + ", dir=\"/docs\", draft=" + c.draft), c.want)
            << c.env.value_or("(unset)") << c.draft;
    }
}

// An error names the argument at fault and the kind of value it got. Paging arguments have a
// message of their own, as offset=-1 shows. A current post may be an object, which needs an id, or
// an array of at most two elements.
TEST_F(ThemeApiListings, ReadingErrorsAndEnumTexts) {
    const test_support::EnvVar draft("VANTLE_DRAFT", std::nullopt);
    // Raised because "./guide" has to be joined to the folder of the current post and this call
    // has none.
    const std::string dir_needs_post =
        "fetch posts failed: relative dir `./guide` requires current page post context (__post.dir)";
    struct Case {
        std::string call;
        std::optional<std::string_view> post;
        std::string want;
    } cases[] = {
        {R"(dir="./guide")", std::nullopt, dir_needs_post},
        {R"(dir="   ")", std::nullopt, "fetch posts failed: dir must not be empty"},
        {R"(draft="true")", std::nullopt,
         "fetch posts failed: parse fetch posts arguments failed: draft: invalid type: string \"true\", expected a "
         "boolean"},
        {R"(order_by="Title")", std::nullopt,
         "fetch posts failed: parse fetch posts arguments failed: order_by: unknown variant `Title`, expected one of "
         "`default`, `updated_at`, `created_at`, `date`, `title`"},
        {"order_by=5", std::nullopt, "order_by: invalid type: integer `5`, expected string or map"},
        {"offset=-1", std::nullopt, "parse fetch posts page parameters failed: offset: invalid value: integer `-1`"},
        {"", R"(["@a", "/docs/", 3])",
         "fetch posts failed: parse fetch posts arguments failed: __post: invalid length 3, expected fewer elements in "
         "array"},
        {"", R"({"dir":"/docs/"})",
         "fetch posts failed: parse fetch posts arguments failed: __post: missing field `id`"},
    };
    // Looks for a part of the text, because the rendered error carries the template engine's own
    // messages around it.
    for (const auto& c : cases) {
        const std::string got = listed(c.call, c.post);
        EXPECT_NE(got.find(c.want), std::string::npos) << c.call << " gave " << got;
    }
}

// Answers are compared by pointer here: the same pointer means that a stored answer was reused, a
// different one that the listing was built again.
TEST_F(ThemeApiListings, AnAnswerIsSharedUntilTheIndexChanges) {
    const test_support::EnvVar draft("VANTLE_DRAFT", std::nullopt);
    // Takes the function out of the template set, so these calls and the rendered ones below go
    // through the same object.
    const auto& posts = *te.functions.at("posts");
    auto call = [&](std::string_view dir, std::uint64_t limit) {
        ::vexa::Args args;
        args.set("dir", Value(dir));
        args.set("order_by", Value("date"));
        args.set("order_direction", Value("asc"));
        args.set("limit", Value(limit));
        auto answer = posts.call_shared(args);
        // The message after the check is evaluated only when the check fails, so the error is not
        // read from a good answer.
        EXPECT_TRUE(answer) << answer.error().display_chain();
        return answer ? *answer : nullptr;
    };
    // Puts a comma after each title and then the total, so two posts a and c give "a,c,2".
    auto titles = [](const Value& answer) {
        std::string out;
        for (const auto& item : answer.find("items")->as_array()) out += item.find("title")->as_string() + ",";
        return out + std::to_string(answer.find("total")->as_u64());
    };
    const auto first = call("/docs", 5);
    EXPECT_EQ(titles(*first), "a,c,2");
    // The arguments are built anew for this call, so reuse must depend on their values and not on
    // the object that holds them.
    EXPECT_EQ(call("/docs", 5), first);
    // The limit is part of what tells answers apart, although the total stays 2 for both.
    EXPECT_NE(call("/docs", 1), first);
    EXPECT_EQ(titles(*call("/docs", 1)), "a,2");
    EXPECT_EQ(titles(*call("/docs/guide", 5)), "g1,g2,2");
    EXPECT_EQ(listed(by_date + R"(, dir="/docs")"), "a,c/2");

    // A post added, a title changed and the URLs moved: every later answer sees the new index.
    index->upsert_post(note("/docs/d.md", "title: d\ndate: 2024-01-09"), {});
    // The path is already in the index, so this replaces a and adds nothing: the total goes from 2
    // to 3 through d alone.
    index->upsert_post(note("/docs/a.md", "title: a2\ndate: 2024-01-02\ntags: [x, y]"), {});
    const auto second = call("/docs", 5);
    EXPECT_NE(second, first);
    EXPECT_EQ(titles(*second), "a2,c,d,3");
    // An answer handed out earlier keeps its content. Changes lead to a new object, so a holder of
    // the old one is not affected.
    EXPECT_EQ(titles(*first), "a,c,2");
    EXPECT_EQ(call("/docs", 5), second);
    EXPECT_EQ(listed(by_date + R"(, dir="/docs")"), "a2,c,d/3");
    // Read before the prefix changes, to have the bare URL to compare with.
    const std::string url = second->find("items")->as_array()[0].find("url_path")->as_string();
    // Moves URLs without touching a post, and must still make the stored answer outdated.
    index->set_base_prefix("/site");
    EXPECT_EQ(call("/docs", 5)->find("items")->as_array()[0].find("url_path")->as_string(), "/site" + url);
}

// Follows arguments from JSON to the index's query. It also shows the second spellings they
// accept: an enum as an object with one null member, and the current post as an array.
TEST(ThemeApiListingQuery, WrittenBackForTheIndex) {
    auto read = base::json::form::from_value<vexa_funcs::FetchPostsArgs>(
        value_of(R"({"order_by":"date","order_direction":{"asc":null},"tags":["x"],"__post":["p1"],"limit":3})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->post->id, "p1");
    EXPECT_FALSE(read->post->dir);
    // "date" is written back as "created_at". Offset and limit are not part of this text.
    EXPECT_EQ(base::json::to_string(vexa_funcs::index_query_json(*read)),
              R"({"dir":null,"draft":false,"exclude_tags":null,"include_dir_index":false,"include_myself":false,)"
              R"("order_by":"created_at","order_direction":"asc","recursive":false,"tags":["x"]})");
    auto query = vexa_funcs::to_index_query(*read);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->order_by, domain::PostsOrderBy::CreatedAt);
    // The limit of 3 does not travel with the query, which keeps 50; a caller has to apply paging
    // separately.
    EXPECT_EQ(query->limit, 50u);
    auto array = base::json::form::from_value<vexa_funcs::FetchPostsArgs>(value_of(R"({"__post":["p1","/d/",3]})"));
    ASSERT_FALSE(array);
    EXPECT_EQ(base::json::form::failure_text(array.error()),
              "__post: invalid length 3, expected fewer elements in array");
    // The arguments may also come as an array, but then the full ten elements are required, so one
    // is refused.
    auto short_list = base::json::form::from_value<vexa_funcs::FetchPostsArgs>(value_of(R"(["/d/"])"));
    ASSERT_FALSE(short_list);
    EXPECT_EQ(base::json::form::failure_text(short_list.error()),
              "invalid length 1, expected struct FetchPostsArgs with 10 elements");
}

// Tags are counted by exact spelling: c brings "Y" and a brings "y". The tag x is on a and g1, and
// the draft b raises it to 3.
TEST_F(ThemeApiListings, TagCountsAndFolders) {
    const test_support::EnvVar draft("VANTLE_DRAFT", std::nullopt);
    // Depth counts from the root folder as 1, so max_depth=2 stops at "/docs/". The root appears
    // only with include_dir_index=true. A prefix is compared as text and may end inside a name:
    // "/doc" matches both folders. When no post matches, even max_depth=-1 gives an empty list.
    struct Case {
        std::string tpl, want;
    } cases[] = {
        {"{{ posts_tag_list() | json_encode }}", R"({"Y":1,"x":2,"y":1})"},
        {"{{ posts_tag_list(draft=true) | json_encode }}", R"({"Y":1,"x":3,"y":1})"},
        {R"({{ posts_tag_list(tags=["none"]) | json_encode }})", "{}"},
        {"{{ posts_directory_list() | json_encode }}", R"(["/docs/","/docs/guide/"])"},
        {"{{ posts_directory_list(include_dir_index=true) | json_encode }}", R"(["/","/docs/","/docs/guide/"])"},
        {"{{ posts_directory_list(include_dir_index=true, max_depth=1) | json_encode }}", R"(["/"])"},
        {"{{ posts_directory_list(include_dir_index=true, max_depth=2) | json_encode }}", R"(["/","/docs/"])"},
        {R"({{ posts_directory_list(prefix="/docs/g") | json_encode }})", R"(["/docs/guide/"])"},
        {R"({{ posts_directory_list(prefix="/doc") | json_encode }})", R"(["/docs/","/docs/guide/"])"},
        {R"({{ posts_directory_list(tags=["none"], max_depth=-1) | json_encode }})", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.tpl), c.want) << c.tpl;
    // The same -1 is refused once there are posts to list.
    const std::string bad = render("{{ posts_directory_list(max_depth=-1) }}");
    EXPECT_NE(bad.find("fetch posts directory failed: parse posts directory arguments failed: max_depth:"),
              std::string::npos)
        << bad;
}

// The neighbours come from the listing that the same arguments describe. The draft b has none by
// default; with draft=true it sits between a and c. With dir="./guide" the post g1 has nothing
// before it, since c lies outside that folder.
TEST_F(ThemeApiListings, NeighboursInTheListingOrder) {
    const test_support::EnvVar draft("VANTLE_DRAFT", std::nullopt);
    // The page's own post is not left out here, unlike in `posts`: on the page of a, the post
    // before c is a.
    struct Case {
        std::string call, want;
    } cases[] = {
        {R"(id="@a", )" + by_date, R"({"next_id":"@c","prev_id":null})"},
        {R"(id="@c", )" + by_date, R"({"next_id":"@g1","prev_id":"@a"})"},
        {R"(id="@g2", )" + by_date, R"({"next_id":null,"prev_id":"@g1"})"},
        {R"(id="@b", )" + by_date, R"({"next_id":null,"prev_id":null})"},
        {R"(id="@b", draft=true, )" + by_date, R"({"next_id":"@c","prev_id":"@a"})"},
        {R"(id="@g1", dir="./guide", )" + by_date, R"({"next_id":"@g2","prev_id":null})"},
        {by_date, "parse post_neighbors arguments failed: missing field `id`"},
        {R"(id="@a", draft=1)", "parse post_neighbors list arguments failed: draft: invalid type"},
    };
    for (const auto& c : cases) {
        // Rendered on the page of a, which gives "./guide" a folder to start from.
        const std::string got = render("{{ post_neighbors(" + c.call + ") | json_encode }}", in_docs);
        // The expected text goes through the same replacement as the call, so the marks become
        // real ids on both sides.
        EXPECT_NE(got.find(ids(c.want)), std::string::npos) << c.call << " gave " << got;
    }
    // On a page without a post, a relative folder cannot be resolved.
    EXPECT_NE(render(R"({{ post_neighbors(id="@a", dir="./x") }})")
                  .find("resolve post_neighbors dir failed: relative dir `./x` requires current page post context"),
              std::string::npos);
}

// Contrasts the two media functions: one answers for a single post and totals its media, the other
// goes through a listing and totals the posts.
TEST_F(ThemeApiListings, MediaOfPostsAndOfOnePost) {
    const test_support::EnvVar draft("VANTLE_DRAFT", std::nullopt);
    // The keys are in alphabetical order, as the compact JSON writes them.
    const std::string image_a =
        R"({"external":true,"kind":"image","src":"https://x.org/a.png","url":"https://x.org/a.png","via":"link"})";
    const std::string audio =
        R"({"external":true,"kind":"audio","src":"https://x.org/a.mp3","url":"https://x.org/a.mp3","via":"link"})";
    // An address without a scheme still counts as external and is kept as written.
    const std::string image_b =
        R"({"external":true,"kind":"image","src":"//cdn.x.org/b.png","url":"//cdn.x.org/b.png","via":"link"})";
    // An empty kinds list filters nothing, and a path without a post gives null, not an error. In
    // the listing a post without matching media stays with an empty list: g1 has none, and the
    // total is still 2. With limit=1 one entry is returned out of 4.
    struct Case {
        std::string tpl, want;
    } cases[] = {
        {R"({{ post_resources(path="/docs/guide/g2.md", kinds=["image"]) | json_encode }})",
         R"({"items":[)" + image_a + "," + image_b + R"(],"total":2})"},
        {R"({{ post_resources(path="/docs/guide/g2.md", kinds=[]) | json_encode }})",
         R"({"items":[)" + image_a + "," + audio + "," + image_b + R"(],"total":3})"},
        {R"({{ post_resources(id="@g1") | json_encode }})", R"({"items":[],"total":0})"},
        {R"({{ post_resources(path="/missing.md") | json_encode }})", "null"},
        {R"({% set r = posts_resources(dir="/docs/guide", kinds=["audio"], )" + by_date +
             R"() %}{% for e in r.items %}{{ e.post.title }}={{ e.resources | json_encode }};{% endfor %}{{ r.total }})",
         "g1=[];g2=[" + audio + "];2"},
        {R"({% set r = posts_resources(limit=1, )" + by_date + R"() %}{{ r.items | length }}/{{ r.total }})", "1/4"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.tpl), c.want) << c.tpl;
    // allow_missing is not passed on to the lookup.
    const std::string relative = render(R"({{ post_resources(path="[[./x]]", allow_missing=true) }})");
    EXPECT_NE(relative.find("fetch post for resources failed: post path `[[./x]]` requires current page post context"),
              std::string::npos)
        << relative;
    // A bad kind is reported with its position in the list, here the first element.
    EXPECT_NE(
        render(R"({{ posts_resources(kinds=["film"]) }})").find("parse posts_resources arguments failed: kinds[0]:"),
        std::string::npos);
}

// Checks the registration table as a whole, and then that neither the table nor the template set
// owns the engine.
TEST_F(ThemeApiListings, EveryFunctionIsRegisteredSafeAndFailsOnceTheEngineIsGone) {
    const auto functions = vexa_register::theme_api_functions(engine);
    std::vector<std::string> names;
    for (const auto& [name, function] : functions) {
        names.emplace_back(name);
        EXPECT_TRUE(function->is_safe()) << name;
        EXPECT_TRUE(te.functions.contains(std::string(name))) << name;
    }
    // Compares the exact names in table order, so a function added, renamed or moved in the table
    // must be changed here too.
    EXPECT_EQ(names, (std::vector<std::string>{"base_url", "asset_base_url", "posts", "post_neighbors",
                                               "post_resources", "posts_resources", "posts_tag_list",
                                               "posts_directory_list", "post_meta", "post_detail", "has_post", "config",
                                               "has_config", "nav_indicator", "nav_path", "nav_tree", "page_query"}));
    // The template set does not keep the engine alive.
    const std::weak_ptr<engine::PublishEngine> weak = engine;
    // The fixture's pointer is the last owner. Both `functions` and `te` are still alive at this
    // point, so a strong reference in either would fail the next check.
    engine.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_NE(render("{{ posts() }}").find("publishing engine is gone"), std::string::npos);
    ::vexa::Args query;
    // page_query takes no engine, so it must still answer after the engine has gone.
    query.set("__qs", value_of(R"({"a": 1})"));
    EXPECT_EQ(te.functions.at("page_query")->call(query)->as_string(), "a=1");
}

}  // namespace
}  // namespace vantle_publish_core::render

/*
 * Turns the arguments of a theme call into an index query and the posts found into JSON: a page of
 * posts, tag counts or a folder list. All three go through listing_query, which applies the site's
 * rules and resolves the folder, so they select posts alike. The paged listing goes on through the
 * engine's kept answers and shares its JSON. Tag counts and folder lists are worked out anew on
 * each call from one large page.
 */
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/json/form.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "render/vexa_funcs/func_support.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/render/vexa_funcs/listing_answers.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

namespace form = base::json::form;
using base::json::Array;
using base::json::Object;
using base::json::Value;

// The whole site in one page: tag counts and folder lists read no further.
constexpr std::uint64_t whole_site_limit = 100000;

constexpr std::string_view listing_failed = "fetch posts failed: ";

// "/" is 1, "/docs/" 2, "/docs/guide/" 3.
std::uint64_t folder_depth(std::string_view dir) {
    while (dir.starts_with('/')) dir.remove_prefix(1);
    // The count relies on the closing slash: "/docs/guide/" is cut to "docs/guide/", whose two
    // slashes give 3, while "/docs" without one would give 1, the same as "/".
    return static_cast<std::uint64_t>(std::count(dir.begin(), dir.end(), '/')) + 1;
}

}  // namespace

void apply_site_listing_rules(FetchPostsArgs& args, const render::vexa_funcs::ThemeApiSite& engine) {
    // The environment wins over the call's own draft argument: "1" turns drafts on, and any other
    // valid UTF-8 value, even an empty one, turns them off. Unset or invalid text leaves the
    // argument as it was.
    if (const char* draft = std::getenv("VANTLE_DRAFT"); draft && base::text::is_valid_utf8(draft)) {
        args.draft = std::string_view(draft) == "1";
    }
    // Runs on every listing, with the engine deciding whether the default tags join those the call
    // named.
    args.exclude_tags =
        domain::merge_exclude_tags(std::move(args.exclude_tags), engine.should_apply_default_exclude_tags());
}

// Replaces args.dir with its resolved form. An unset dir passes untouched, but a blank one is an
// error instead of being taken as no filter.
base::Result<void> resolve_fetch_posts_dir(FetchPostsArgs& args) {
    if (!args.dir) return {};
    const std::string_view dir = base::text::trim(*args.dir);
    if (dir.empty()) return base::err::fail("dir must not be empty");
    // The folder of the page making the call, handed on for resolving `dir` against. It stays
    // unset without a post or when the post's dir is blank.
    std::optional<std::string_view> current;
    if (args.post && args.post->dir) {
        const std::string_view base = base::text::trim(*args.post->dir);
        if (!base.empty()) current = base;
    }
    auto resolved = domain::resolve_posts_list_dir(dir, current);
    if (!resolved) return base::err::fail(std::move(resolved.error()));
    args.dir = std::move(*resolved);
    return {};
}

base::Result<domain::FetchPostsArgs> listing_query(const render::vexa_funcs::ThemeApiSite& engine, const Value& object,
                                                   const ::vexa::Args& args, std::uint64_t offset,
                                                   std::uint64_t limit) {
    auto read = form::from_value<FetchPostsArgs>(object);
    if (!read) return std::unexpected(reader_error(args, read.error()).context("parse fetch posts arguments failed"));
    // The site rules and the folder must be settled before to_index_query, because that takes a
    // copy and later changes to `read` would be lost.
    apply_site_listing_rules(*read, engine);
    if (auto dir = resolve_fetch_posts_dir(*read); !dir) return std::unexpected(std::move(dir.error()));
    auto query = to_index_query(*read);
    if (!query) return std::unexpected(std::move(query.error()).context("convert FetchPostsArgs failed"));
    // Keeps a page from listing itself: if the page's id is "a1" and exclude_ids is ["b2"], the
    // query gets ["b2", "a1"]. An id already there is not added twice, and a page without an id
    // excludes nothing.
    if (!read->include_myself && read->post && !read->post->id.empty()) {
        if (!query->exclude_ids) query->exclude_ids.emplace();
        auto& excluded = *query->exclude_ids;
        if (std::find(excluded.begin(), excluded.end(), read->post->id) == excluded.end()) {
            excluded.push_back(read->post->id);
        }
    }
    // The bounds are set last and come from the caller, so tag counts and folder lists read from 0
    // whatever offset or limit the template passed.
    query->offset = offset;
    query->limit = limit;
    return query;
}

base::Result<domain::PageOut<domain::SharedPost>> fetch_listed_posts(const render::vexa_funcs::ThemeApiSite& engine,
                                                                     const Value& object, const ::vexa::Args& args,
                                                                     std::uint64_t offset, std::uint64_t limit) {
    auto query = listing_query(engine, object, args, offset, limit);
    if (!query) return std::unexpected(std::move(query.error()));
    return engine.index()->fetch_items(*query);
}

namespace {

// The page's posts with their URLs.
ListingInputs inputs_of(const index::PostIndex& index, domain::PageOut<domain::SharedPost> found) {
    ListingInputs in;
    in.total = found.total;
    in.urls.reserve(found.items.size());
    // urls[i] belongs to posts[i], which page_of_views relies on, so a post without a URL gets an
    // empty string rather than being skipped. The loop has to come before the items are moved out
    // below.
    for (const auto& post : found.items) in.urls.push_back(index.get_post_url(post->logical_path).value_or(""));
    in.posts = std::move(found.items);
    return in;
}

// Reads only from the inputs, with no index lookup. That lets an answer be reused whenever its
// inputs are equal, so anything new a view needs has to become part of ListingInputs.
ListingPage page_of_views(const ListingInputs& in) {
    ListingPage page;
    page.total = in.total;
    page.items.reserve(in.posts.size());
    for (std::size_t i = 0; i < in.posts.size(); ++i)
        page.items.push_back(context::PostView::from_post(*in.posts[i], in.urls[i]));
    return page;
}

}  // namespace

// Always builds its views afresh; the kept answers are used by FuncPosts::call_shared alone.
base::Result<ListingPage> fetch_posts_page(const render::vexa_funcs::ThemeApiSite& engine, const Value& object,
                                           const ::vexa::Args& args, std::uint64_t offset, std::uint64_t limit) {
    auto found = fetch_listed_posts(engine, object, args, offset, limit);
    if (!found) return std::unexpected(std::move(found.error()));
    return page_of_views(inputs_of(*engine.index(), std::move(*found)));
}

base::Result<ListingPage> fetch_posts_page(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine,
                                           const ::vexa::Args& args, std::uint64_t offset, std::uint64_t limit) {
    return fetch_posts_page(*engine, tpls::vexa::args_object(args), args, offset, limit);
}

Value listing_json(const ListingPage& page) {
    Array items;
    items.reserve(page.items.size());
    for (const auto& view : page.items) items.push_back(context::to_json_value(view));
    Object out;
    // Carried over from the index's result, not counted from `items`, which hold one page only.
    out.emplace("items", Value(std::move(items)));
    out.emplace("total", Value(page.total));
    return Value(std::move(out));
}

::vexa::Result<std::shared_ptr<const Value>> FuncPosts::call_shared(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    // One object serves both readers, the page bounds here and the filters inside listing_query.
    const Value object = tpls::vexa::args_object(args);
    auto page = form::from_value<FetchPostsPageParams>(object);
    if (!page)
        return ::vexa::fail(lead_in("parse fetch posts page parameters failed: ", reader_error(args, page.error())));
    auto query = listing_query(**engine, object, args, page->offset, page->limit);
    if (!query) return ::vexa::fail(lead_in(std::string(listing_failed), query.error()));
    const index::PostIndex& index = *(*engine)->index();
    // Both lambdas run inside find_or_make and only if needed: a hit for this generation and query
    // runs neither, and equal inputs run just the first. Their captured references stay valid
    // because they are not used after that call.
    const auto inputs = [&] { return inputs_of(index, index.fetch_items(*query)); };
    const auto make = [](const ListingInputs& in) -> base::Result<Value> { return listing_json(page_of_views(in)); };
    auto answer = (*engine)->listing_answers().find_or_make(index.generation(), *query, inputs, make);
    if (!answer) return ::vexa::fail(lead_in(std::string(listing_failed), answer.error()));
    return std::move(*answer);
}

::vexa::Result<Value> FuncPosts::call(const ::vexa::Args& args) const {
    auto answer = call_shared(args);
    if (!answer) return ::vexa::fail(std::move(answer.error()));
    // Copies the whole JSON value, which callers of call_shared avoid.
    return **answer;
}

::vexa::Result<Value> FuncPostsTagList::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    // Counts cover at most the first 100000 posts that match the call's filters.
    auto listing = fetch_listed_posts(**engine, tpls::vexa::args_object(args), args, 0, whole_site_limit);
    if (!listing) return ::vexa::fail(lead_in(std::string(listing_failed), listing.error()));
    std::map<std::string, std::uint64_t, std::less<>> counts;
    for (const auto& post : listing->items) {
        // A tag's entry starts at 0 when first seen. Two posts tagged ["a", "b"] and ["a"] give a
        // = 2 and b = 1, and the map hands the tags on in sorted order.
        for (const auto& tag : post->tags) ++counts[tag];
    }
    Object out;
    for (auto& [tag, count] : counts) out.emplace(tag, Value(count));
    return Value(std::move(out));
}

::vexa::Result<Value> FuncPostsDiretoryList::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    const Value object = tpls::vexa::args_object(args);
    auto listing = fetch_listed_posts(**engine, object, args, 0, whole_site_limit);
    if (!listing) return ::vexa::fail(lead_in(std::string(listing_failed), listing.error()));
    // Returns before prefix and max_depth are read, so these are checked only when there are posts
    // to filter.
    if (listing->items.empty()) return Value(Array{});
    auto read = form::from_value<PostsDirectorySetArgs>(object);
    if (!read) {
        return ::vexa::fail(
            lead_in("fetch posts directory failed: ",
                    reader_error(args, read.error()).context("parse posts directory arguments failed")));
    }
    // The set drops repeats and sorts, so many posts in one folder give one entry.
    std::set<std::string, std::less<>> folders;
    for (const auto& post : listing->items) {
        const std::string& dir = post->dir;
        // Skips a folder if any part after a slash begins with an underscore, such as
        // "/docs/_parts/" and the folders below it.
        if (dir.find("/_") != std::string::npos) continue;
        // A plain text comparison, not one by folder: the prefix "/doc" also keeps "/docs/", while
        // "/doc/" does not.
        if (read->prefix && !dir.starts_with(*read->prefix)) continue;
        // The limit itself is still kept: with max_depth 2, "/" and "/docs/" stay and
        // "/docs/guide/" at depth 3 goes. Depth is counted from the root, not from `prefix`.
        if (read->max_depth && folder_depth(dir) > *read->max_depth) continue;
        folders.insert(dir);
    }
    Array out;
    out.reserve(folders.size());
    for (const auto& dir : folders) out.emplace_back(dir);
    return Value(std::move(out));
}

}  // namespace vantle_publish_core::render::vexa_funcs

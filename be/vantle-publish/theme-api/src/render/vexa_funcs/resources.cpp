/*
 * Lists the resources that posts refer to, for a page of posts or for a single one. Both calls
 * rely on post_resources_json, which filters a post's content_resources by kind and materializes
 * those that remain. The listing call takes its posts from fetch_posts_page and pairs each with
 * its resources, while the single call finds its post through fetch_post_core.
 */
#include "vantle_publish_core/render/vexa_funcs/resources.hpp"

#include <algorithm>

#include "base/json/form.hpp"
#include "render/vexa_funcs/func_support.hpp"
#include "render/vexa_funcs/post_lookup.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/domain_json.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/render/content_resources_materialize.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

namespace form = base::json::form;
using base::json::Array;
using base::json::Object;
using base::json::Value;
using content_resources::ContentResource;

// The lambda captures nothing and gets the resource back from the void pointer, so the address
// passed beside it must be that of a ContentResource.
Value resource_json(const ContentResource& resource) {
    return form::written_value(
        [](base::json::Writer& w, const void* r) { write_json(w, *static_cast<const ContentResource*>(r)); },
        &resource);
}

Value items_with_total(Array items, std::uint64_t total) {
    Object out;
    out.emplace("items", Value(std::move(items)));
    out.emplace("total", Value(total));
    return Value(std::move(out));
}

}  // namespace

Value post_resources_json(const render::vexa_funcs::ThemeApiSite& engine, const domain::PostItem& post,
                          const std::optional<std::vector<content_resources::ContentResourceKind>>& kinds) {
    Array out;
    for (const auto& ref : post.content_resources) {
        // No kinds and an empty list both mean no filter. The check comes before materialize_one,
        // so a resource of another kind is never materialized.
        if (kinds && !kinds->empty() && std::find(kinds->begin(), kinds->end(), ref.kind) == kinds->end()) continue;
        out.push_back(resource_json(content_resources::materialize_one(engine, post.logical_path, ref)));
    }
    return Value(std::move(out));
}

::vexa::Result<Value> FuncPostsResources::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    const Value object = tpls::vexa::args_object(args);
    auto read = form::from_value<PostsResourcesArgs>(object);
    if (!read)
        return ::vexa::fail(lead_in("parse posts_resources arguments failed: ", reader_error(args, read.error())));
    auto listing = fetch_posts_page(**engine, object, args, read->offset, read->limit);
    if (!listing) return ::vexa::fail(lead_in("fetch posts for resources failed: ", listing.error()));
    const auto& index = *(*engine)->index();
    Array items;
    items.reserve(listing->items.size());
    for (const auto& view : listing->items) {
        // The listing view supplies the post entry, but the resources come from the indexed post,
        // so that is looked up by id. If nothing is found, the entry stays in the list with an
        // empty resources array.
        const domain::SharedPost post = index.find_by_id(view.id);
        Object& entry = items.emplace_back(Object{}).as_object();
        entry.emplace("post", context::to_json_value(view));
        entry.emplace("resources", post ? post_resources_json(**engine, *post, read->kinds) : Value(Array{}));
    }
    // Passes on the listing's total, not the number of items built here.
    return items_with_total(std::move(items), listing->total);
}

::vexa::Result<Value> FuncPostResources::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    auto read = tpls::vexa::deserialize_vexa_args<PostResourcesArgs>(args);
    if (!read) return ::vexa::fail(lead_in("parse post_resources arguments failed: ", read.error()));
    ::vexa::Args lookup = hidden_args(args);
    // Only the hidden entries, id and path are handed on to the lookup; with both set,
    // fetch_post_core uses the id.
    if (read->id) lookup.set("id", Value(*read->id));
    if (read->path) lookup.set("path", Value(*read->path));
    auto post = fetch_post_core(*engine, lookup);
    if (!post) return ::vexa::fail(lead_in("fetch post for resources failed: ", post.error()));
    // No matching post gives null, whereas a post without resources gives an object with empty
    // items and a total of 0.
    if (!*post) return Value();
    Value items = post_resources_json(**engine, **post, read->kinds);
    // Read before the array is moved out below. It counts what passed the kinds filter: five
    // resources of which two match give a total of 2.
    const std::uint64_t total = items.as_array().size();
    return items_with_total(std::move(items.as_array()), total);
}

}  // namespace vantle_publish_core::render::vexa_funcs

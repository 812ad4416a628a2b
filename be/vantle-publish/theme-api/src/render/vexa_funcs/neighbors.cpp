/*
 * Finds the ids of the posts before and after a given post within a filtered listing. The same
 * argument object is read twice, once for the post id and once for the listing filters, which are
 * then adjusted by the site's rules, resolved to a folder and turned into an index query.
 */
#include "vantle_publish_core/render/vexa_funcs/neighbors.hpp"

#include "base/json/form.hpp"
#include "render/vexa_funcs/func_support.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/render/vexa_funcs/listing_args.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

namespace form = base::json::form;
using base::json::Value;

Value optional_id(std::optional<std::string> id) { return id ? Value(std::move(*id)) : Value(); }

}  // namespace

::vexa::Result<Value> FuncPostNeighbors::call(const ::vexa::Args& args) const {
    auto engine = lock_engine(engine_);
    if (!engine) return ::vexa::fail(std::move(engine.error()));
    const Value object = tpls::vexa::args_object(args);
    auto params = form::from_value<Params>(object);
    if (!params) {
        return ::vexa::fail(
            lead_in("parse post_neighbors arguments failed: ", tpls::vexa::args_failure(args, params.error())));
    }
    auto read = form::from_value<FetchPostsArgs>(object);
    if (!read) {
        return ::vexa::fail(
            lead_in("parse post_neighbors list arguments failed: ", tpls::vexa::args_failure(args, read.error())));
    }
    // This step and the next work on read in place, so they have to come before to_index_query;
    // otherwise the query would miss the site's rules and the resolved folder.
    apply_site_listing_rules(*read, **engine);
    if (auto dir = resolve_fetch_posts_dir(*read); !dir) {
        return ::vexa::fail(lead_in("resolve post_neighbors dir failed: ", dir.error()));
    }
    auto query = to_index_query(*read);
    if (!query) return ::vexa::fail(lead_in("convert post_neighbors FetchPostsArgs failed: ", query.error()));
    auto [prev, next] = (*engine)->index()->find_neighbors(*query, params->id);
    base::json::Object out;
    // Both keys are present in a successful result, with null where there is no neighbour.
    out.emplace("next_id", optional_id(std::move(next)));
    out.emplace("prev_id", optional_id(std::move(prev)));
    return Value(std::move(out));
}

}  // namespace vantle_publish_core::render::vexa_funcs

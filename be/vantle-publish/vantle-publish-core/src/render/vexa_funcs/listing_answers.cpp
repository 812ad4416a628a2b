/*
 * Answers a listing query from the memo and runs `make` only on a miss; an error returns before
 * `keep`, so the next call runs the query again.
 */
#include "render/vexa_funcs/listing_answers.hpp"

namespace vantle_publish_core::render::vexa_funcs {

base::Result<ListingAnswers::Answer> ListingAnswers::find_or_make(
    std::uint64_t generation, const domain::FetchPostsArgs& query,
    const std::function<base::Result<base::json::Value>()>& make) {
    if (Answer kept = kept_.find(generation, query)) return kept;
    auto made = make();
    if (!made) return std::unexpected(std::move(made.error()));
    return kept_.keep(generation, query, std::make_shared<const base::json::Value>(std::move(*made)));
}

}  // namespace vantle_publish_core::render::vexa_funcs

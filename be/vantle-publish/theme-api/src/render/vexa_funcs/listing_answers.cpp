/*
 * Keeps finished listing answers on two levels. The first finds an answer by index generation and
 * query; the second finds it by query and the inputs it was made from, so an answer outlives a new
 * generation that left its inputs equal. Only when both miss is the JSON built, then stored in
 * both.
 */
#include "vantle_publish_core/render/vexa_funcs/listing_answers.hpp"

#include <algorithm>

namespace vantle_publish_core::render::vexa_funcs {

base::Result<ListingAnswers::Answer> ListingAnswers::find_or_make(
    std::uint64_t generation, const domain::FetchPostsArgs& query, const std::function<ListingInputs()>& inputs,
    const std::function<base::Result<base::json::Value>(const ListingInputs&)>& make) {
    if (Answer kept = kept_.find(generation, query)) return kept;
    // Gathered only after the first level misses, since the second level needs the inputs to
    // compare.
    ListingInputs in = inputs();
    if (Answer same = made_from(query, in)) return kept_.keep(generation, query, std::move(same));
    auto made = make(in);
    if (!made) return std::unexpected(std::move(made.error()));
    auto answer = std::make_shared<const base::json::Value>(std::move(*made));
    // No lock is held while `make` runs, so two threads may build the same answer; the later one
    // replaces the earlier here.
    remember(query, std::move(in), answer);
    return kept_.keep(generation, query, std::move(answer));
}

ListingAnswers::Answer ListingAnswers::made_from(const domain::FetchPostsArgs& query,
                                                 const ListingInputs& inputs) const {
    std::lock_guard lock(made_mutex_);
    const auto found = std::find_if(made_.begin(), made_.end(), [&](const Made& m) { return m.query == query; });
    return found != made_.end() && found->inputs == inputs ? found->answer : nullptr;
}

void ListingAnswers::remember(const domain::FetchPostsArgs& query, ListingInputs inputs, Answer answer) {
    std::lock_guard lock(made_mutex_);
    // Dropping the query's old entry first keeps one entry per query and frees its place, so a
    // refresh at full size does not push out another query. The list runs from oldest to newest,
    // and the front goes when it is full.
    std::erase_if(made_, [&](const Made& m) { return m.query == query; });
    if (made_.size() == kKept) made_.erase(made_.begin());
    made_.push_back({query, std::move(inputs), std::move(answer)});
}

}  // namespace vantle_publish_core::render::vexa_funcs

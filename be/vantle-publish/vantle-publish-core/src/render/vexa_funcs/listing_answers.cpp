#include "render/vexa_funcs/listing_answers.hpp"

#include <algorithm>

namespace vantle_publish_core::render::vexa_funcs {

ListingAnswers::Answer ListingAnswers::find(std::uint64_t generation, const domain::FetchPostsArgs& query) const {
    if (generation != generation_) return nullptr;
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first == query; });
    return kept == kept_.end() ? nullptr : kept->second;
}

base::Result<ListingAnswers::Answer> ListingAnswers::find_or_make(
    std::uint64_t generation, const domain::FetchPostsArgs& query,
    const std::function<base::Result<base::json::Value>()>& make) {
    {
        std::lock_guard lock(mutex_);
        if (Answer kept = find(generation, query)) return kept;
    }
    // Made without the lock: a slow listing holds up no other.
    auto made = make();
    if (!made) return std::unexpected(std::move(made.error()));
    auto answer = std::make_shared<const base::json::Value>(std::move(*made));
    std::lock_guard lock(mutex_);
    if (generation < generation_) return answer;
    if (generation > generation_) {
        kept_.clear();
        generation_ = generation;
    }
    if (Answer kept = find(generation, query)) return kept;
    if (kept_.size() == kKept) kept_.erase(kept_.begin());
    kept_.emplace_back(query, answer);
    return answer;
}

}  // namespace vantle_publish_core::render::vexa_funcs

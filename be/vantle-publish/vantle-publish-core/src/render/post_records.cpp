#include "render/post_records.hpp"

#include <algorithm>

namespace vantle_publish_core::render {

PostRecords::Record PostRecords::find(std::uint64_t generation, const domain::PostItem* post) const {
    if (generation != generation_) return nullptr;
    const auto kept =
        std::find_if(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first.get() == post; });
    return kept == kept_.end() ? nullptr : kept->second;
}

PostRecords::Record PostRecords::find_or_make(std::uint64_t generation, const domain::SharedPost& post,
                                              const std::function<std::string()>& url_of) {
    {
        std::lock_guard lock(mutex_);
        if (Record kept = find(generation, post.get())) return kept;
    }
    Record made = context::PostRecord::make(context::PostView::from_post(*post, url_of()));
    std::lock_guard lock(mutex_);
    if (generation < generation_) return made;
    if (generation > generation_) {
        kept_.clear();
        generation_ = generation;
    }
    if (Record kept = find(generation, post.get())) return kept;
    if (kept_.size() == kKept) kept_.erase(kept_.begin());
    kept_.emplace_back(post, made);
    return made;
}

}  // namespace vantle_publish_core::render

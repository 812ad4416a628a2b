/*
 * Keeps the posts read during a render, and hands out the list only if unlogged was not called:
 * after that, told gives nullopt. One mutex guards list and flag.
 */
#include "vantle_publish_core/render/page_reads.hpp"

#include <algorithm>

namespace vantle_publish_core::render {

void PageReads::unlogged(std::string_view) {
    std::lock_guard lock(mutex_);
    untold_ = true;
}

void PageReads::read_post(domain::SharedPost post) {
    if (!post) return;
    std::lock_guard lock(mutex_);
    // Each post is kept once, in the order of first reading.
    if (std::find(posts_.begin(), posts_.end(), post) == posts_.end()) posts_.push_back(std::move(post));
}

bool PageReads::all_told() const {
    std::lock_guard lock(mutex_);
    return !untold_;
}

std::optional<std::vector<domain::SharedPost>> PageReads::told() const {
    std::lock_guard lock(mutex_);
    if (untold_) return std::nullopt;
    return posts_;
}

// Null if the read log is absent or of another type, so callers must test the result.
PageReads* page_reads(const ::vexa::Context& context) { return dynamic_cast<PageReads*>(context.read_log().get()); }

PageReads* page_reads(const ::vexa::Args& args) {
    const ::vexa::Context* context = args.context();
    return context ? page_reads(*context) : nullptr;
}

}  // namespace vantle_publish_core::render

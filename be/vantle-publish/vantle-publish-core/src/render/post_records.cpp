/*
 * Looks a post's record up in the memo first and builds it only on a miss, so `url_of` is not
 * called for a kept record.
 */
#include "render/post_records.hpp"

namespace vantle_publish_core::render {

PostRecords::Record PostRecords::find_or_make(std::uint64_t generation, const domain::SharedPost& post,
                                              const std::function<std::string()>& url_of) {
    if (Record kept = kept_.find(generation, post)) return kept;
    return kept_.keep(generation, post, context::PostRecord::make(context::PostView::from_post(*post, url_of())));
}

}  // namespace vantle_publish_core::render

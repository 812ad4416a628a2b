#pragma once
// The template records of the posts pages show, for one state of the post index: each post's
// record made once and shared by the later pages of that post. A newer index generation drops
// every kept record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/cache/generation_memo.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/render/context.hpp"

namespace vantle_publish_core::render {

class PostRecords {
public:
    using Record = std::shared_ptr<const context::PostRecord>;

    // The kept record of `post` at `generation` (read before the index was asked), else one made
    // from it with the URL `url_of` gives, kept unless the index has moved on meanwhile.
    Record find_or_make(std::uint64_t generation, const domain::SharedPost& post,
                        const std::function<std::string()>& url_of);

    static constexpr std::size_t kKept = 64;

private:
    // Keyed by the post item itself, which the kept key holds, so no other item takes its address.
    base::cache::GenerationMemo<domain::SharedPost, context::PostRecord, kKept> kept_;
};

}  // namespace vantle_publish_core::render

#pragma once
// The answers of the listing function for one state of the post index: each query (its offset
// and limit included) answered once and handed to the later calls as the same shared value. A
// newer index generation drops every kept answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/cache/generation_memo.hpp"
#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::render::vexa_funcs {

class ListingAnswers {
public:
    using Answer = std::shared_ptr<const base::json::Value>;

    // The kept answer of `query` at `generation` (read before the index was asked), else the one
    // `make` gives, kept unless it failed or the index has moved on meanwhile.
    base::Result<Answer> find_or_make(std::uint64_t generation, const domain::FetchPostsArgs& query,
                                      const std::function<base::Result<base::json::Value>()>& make);

    static constexpr std::size_t kKept = 32;

private:
    base::cache::GenerationMemo<domain::FetchPostsArgs, base::json::Value, kKept> kept_;
};

}  // namespace vantle_publish_core::render::vexa_funcs

#pragma once
// The answers of the listing function: each query (its offset and limit included) answered once
// per state of the post index and handed to the later calls as the same shared value. An answer
// made for an earlier state is handed out again when what it is made of (the page's posts, their
// URLs and the listing's total) is the same in the new one, so a write that leaves a page alone
// costs that page no new answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/cache/generation_memo.hpp"
#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::render::vexa_funcs {

// What an answer is made of.
struct ListingInputs {
    std::vector<domain::SharedPost> posts;  // the page's posts; held, so their addresses stay theirs
    std::vector<std::string> urls;          // the URL of each
    std::uint64_t total = 0;

    friend bool operator==(const ListingInputs&, const ListingInputs&) = default;
};

class ListingAnswers {
public:
    using Answer = std::shared_ptr<const base::json::Value>;

    // The kept answer of `query` at `generation` (read before the index was asked); else the
    // answer last made for the query when `inputs` gives what it was made of; else the one `make`
    // gives. Kept unless it failed or the index has moved on meanwhile.
    base::Result<Answer> find_or_make(std::uint64_t generation, const domain::FetchPostsArgs& query,
                                      const std::function<ListingInputs()>& inputs,
                                      const std::function<base::Result<base::json::Value>(const ListingInputs&)>& make);

    static constexpr std::size_t kKept = 32;

private:
    struct Made {
        domain::FetchPostsArgs query;
        ListingInputs inputs;
        Answer answer;
    };

    Answer made_from(const domain::FetchPostsArgs& query, const ListingInputs& inputs) const;
    void remember(const domain::FetchPostsArgs& query, ListingInputs inputs, Answer answer);

    base::cache::GenerationMemo<domain::FetchPostsArgs, base::json::Value, kKept> kept_;
    mutable std::mutex made_mutex_;
    std::vector<Made> made_;  // the last answer made for each query, oldest first
};

}  // namespace vantle_publish_core::render::vexa_funcs

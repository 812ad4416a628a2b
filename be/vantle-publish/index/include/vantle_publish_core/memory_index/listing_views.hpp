#pragma once
// The listings of one index snapshot: the posts a listing query matches, in the query's order,
// made on the first query and shared by the later ones that differ only in offset and limit.
//
// A snapshot made from another by a write that changed a few posts carries the other's listings
// forward: a query answered there is answered here by patching that listing (the posts the write
// replaced taken out, the posts now listed for their ids put in at their places) rather than by
// filtering and sorting every post again. A listing is held in chunks that the listings patched
// from one another share, so a patch copies only the chunks it changes. The answer is always
// the one a fresh listing would give.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/cache/generation_memo.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::memory_index::listing_views {

// The posts of one listing, in order.
class ListedPosts {
public:
    ListedPosts() = default;
    explicit ListedPosts(const std::vector<domain::SharedPost>& posts);

    std::size_t size() const { return size_; }
    // The posts at [from, to), both within size().
    std::vector<domain::SharedPost> slice(std::size_t from, std::size_t to) const;
    // Calls `visit(position, post)` in order until it returns false.
    void visit(const std::function<bool(std::size_t, const domain::SharedPost&)>& visit) const;

    // This listing in the query's order `before` (a strict total order of the listed posts) with
    // `removed` taken out where they are and `added` put in at their places.
    ListedPosts patched(const std::vector<domain::SharedPost>& removed, const std::vector<domain::SharedPost>& added,
                        const std::function<bool(const domain::PostItem&, const domain::PostItem&)>& before) const;

    // Posts per chunk as listings are made; a patched chunk is split at twice this.
    static constexpr std::size_t kChunk = 64;

private:
    using Chunk = std::shared_ptr<const std::vector<domain::SharedPost>>;
    void seal();  // sets the chunk ends and the size after the chunks changed

    std::vector<Chunk> chunks_;      // never empty chunks
    std::vector<std::size_t> ends_;  // position after each chunk
    std::size_t size_ = 0;
};

using Listing = std::shared_ptr<const ListedPosts>;

// How a snapshot finds a post: the one it lists for an id, or null.
using ListedOf = std::function<domain::SharedPost(const std::string& id)>;

class ListingViews {
public:
    // The views of a snapshot whose listed posts are those of `before`'s snapshot except for the
    // posts of `changed_ids` (an id whose post changed, appeared or went, or whose listed post is
    // now another one); `listed_before` answers for `before`'s snapshot. An empty list carries
    // every listing forward as it is.
    static std::shared_ptr<ListingViews> after_change(const ListingViews& before, const std::vector<std::string>& changed_ids,
                                                      const ListedOf& listed_before);

    // The listing of `query` with its offset and limit ignored: a kept one, else a carried one
    // patched through `listed_of` (this snapshot's), else the one `make` gives (the listed posts
    // in order). The oldest goes when more than `kKept` are kept.
    Listing find_or_make(const domain::FetchPostsArgs& query, const std::function<std::vector<domain::SharedPost>()>& make,
                         const ListedOf& listed_of);

    static constexpr std::size_t kKept = 32;
    // A carried listing that would need more ids patched than this is made afresh instead.
    static constexpr std::size_t kMaxPatchedIds = 64;

private:
    // A listing of an earlier snapshot, with the ids changed since it was made and the posts it
    // held for them then.
    struct Carried {
        domain::FetchPostsArgs query;
        Listing listing;
        std::vector<std::string> changed_ids;
        std::vector<domain::SharedPost> replaced;
    };

    const Carried* carried_for(const domain::FetchPostsArgs& query) const;

    // A snapshot never changes: every listing is of its one generation.
    base::cache::GenerationMemo<domain::FetchPostsArgs, ListedPosts, kKept> kept_;
    std::vector<Carried> carried_;  // newest first; fixed once the views are made
};

}  // namespace vantle_publish_core::memory_index::listing_views

/*
 * Keeps sorted post listings per query and carries them from one snapshot to the next instead of
 * sorting anew. A listing is a row of immutable chunks, so a changed listing shares the chunks it
 * didn't touch. On a write, after_change only notes which ids changed and which posts they
 * replaced; the patching waits until find_or_make is asked for that query, so several writes cost
 * one patch.
 */
#include "vantle_publish_core/memory_index/listing_views.hpp"

#include <algorithm>

#include "memory_index/filter.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::memory_index::listing_views {
namespace {

using domain::SharedPost;

// Makes the pages of one query share a single listing: offset 0 and offset 20 give the same key.
domain::FetchPostsArgs without_paging(domain::FetchPostsArgs query) {
    query.offset = 0;
    query.limit = 0;
    return query;
}

}  // namespace

// Empty input gives no chunks, and no chunk is ever empty, which patched relies on. `posts` must
// already be in listing order.
ListedPosts::ListedPosts(const std::vector<SharedPost>& posts) {
    for (std::size_t at = 0; at < posts.size(); at += kChunk) {
        const auto from = posts.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to = posts.begin() + static_cast<std::ptrdiff_t>(std::min(posts.size(), at + kChunk));
        chunks_.push_back(std::make_shared<const std::vector<SharedPost>>(from, to));
    }
    seal();
}

// Must follow every change of chunks_. Chunks of 3 and 2 posts give ends_ {3, 5} and size_ 5.
void ListedPosts::seal() {
    ends_.clear();
    ends_.reserve(chunks_.size());
    size_ = 0;
    for (const Chunk& chunk : chunks_) ends_.push_back(size_ += chunk->size());
}

std::vector<SharedPost> ListedPosts::slice(std::size_t from, std::size_t to) const {
    std::vector<SharedPost> out;
    if (from >= to) return out;
    out.reserve(to - from);
    // Finds the first chunk that ends after `from`. With ends_ {3, 5}, slice(2, 5) starts in chunk
    // 0 and takes its post 2, then posts 0 and 1 of chunk 1; from = 3 starts directly in chunk 1.
    std::size_t c = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), from) - ends_.begin());
    std::size_t start = c == 0 ? 0 : ends_[c - 1];
    for (; c < chunks_.size() && start < to; start = ends_[c++]) {
        const auto& chunk = *chunks_[c];
        const std::size_t lo = std::max(from, start) - start;
        const std::size_t hi = std::min(to, ends_[c]) - start;
        out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(lo),
                   chunk.begin() + static_cast<std::ptrdiff_t>(hi));
    }
    return out;
}

void ListedPosts::visit(const std::function<bool(std::size_t, const SharedPost&)>& visit) const {
    std::size_t at = 0;
    for (const Chunk& chunk : chunks_) {
        for (const SharedPost& post : *chunk) {
            if (!visit(at++, post)) return;
        }
    }
}

// Expects this listing to be sorted by `before`. Removals come first: if a post's new version
// ranks equal to the old one and were inserted already, the search would land on the new one and
// leave the old one listed.
ListedPosts ListedPosts::patched(const std::vector<SharedPost>& removed, const std::vector<SharedPost>& added,
                                 const std::function<bool(const domain::PostItem&, const domain::PostItem&)>& before) const {
    // Working chunks: shared ones until a change copies them.
    struct Work {
        Chunk shared;
        std::vector<SharedPost> own;
        bool owned = false;
        const std::vector<SharedPost>& posts() const { return owned ? own : *shared; }
        std::vector<SharedPost>& edit() {
            if (!owned) {
                own = *shared;
                owned = true;
                shared.reset();
            }
            return own;
        }
    };
    std::vector<Work> work;
    work.reserve(chunks_.size() + 1);
    for (const Chunk& chunk : chunks_) work.push_back({chunk, {}, false});
    const auto is_before = [&](const SharedPost& listed, const SharedPost& post) { return before(*listed, *post); };
    // The chunk where `post` belongs: the first whose last post is not before it (or the last one).
    const auto chunk_of = [&](const SharedPost& post) {
        std::size_t lo = 0;
        std::size_t hi = work.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (is_before(work[mid].posts().back(), post))
                lo = mid + 1;
            else
                hi = mid;
        }
        // A post after all others belongs in the last chunk. `work` must not be empty here, so
        // both loops check that first.
        return std::min(lo, work.size() - 1);
    };
    for (const SharedPost& post : removed) {
        if (work.empty()) break;
        const std::size_t c = chunk_of(post);
        const auto& posts = work[c].posts();
        const auto at = std::partition_point(posts.begin(), posts.end(), [&](const SharedPost& p) { return is_before(p, post); });
        // Compares pointers, not contents: a post this listing never held, perhaps because it
        // didn't match the query, is skipped without copying a chunk.
        if (at == posts.end() || *at != post) continue;
        // Taken as an offset because edit() may copy the posts into another vector, where `at`
        // doesn't point.
        const auto offset = at - posts.begin();
        auto& edited = work[c].edit();
        edited.erase(edited.begin() + offset);
        // An emptied chunk has to go, since chunk_of calls back() on each chunk it probes.
        if (edited.empty()) work.erase(work.begin() + static_cast<std::ptrdiff_t>(c));
    }
    for (const SharedPost& post : added) {
        if (work.empty()) {
            work.push_back({nullptr, {post}, true});
            continue;
        }
        const std::size_t c = chunk_of(post);
        auto& edited = work[c].edit();
        const auto at = std::partition_point(edited.begin(), edited.end(), [&](const SharedPost& p) { return is_before(p, post); });
        edited.insert(at, post);
        // Posts come in one at a time, so a chunk is split on reaching exactly 2 * kChunk, into
        // two halves of kChunk.
        if (edited.size() >= 2 * kChunk) {
            std::vector<SharedPost> upper(edited.begin() + kChunk, edited.end());
            edited.resize(kChunk);
            work.insert(work.begin() + static_cast<std::ptrdiff_t>(c) + 1, Work{nullptr, std::move(upper), true});
        }
    }
    ListedPosts out;
    out.chunks_.reserve(work.size());
    for (Work& w : work) {
        out.chunks_.push_back(w.owned ? std::make_shared<const std::vector<SharedPost>>(std::move(w.own)) : std::move(w.shared));
    }
    out.seal();
    return out;
}

std::shared_ptr<ListingViews> ListingViews::after_change(const ListingViews& before,
                                                         const std::vector<std::string>& changed_ids,
                                                         const ListedOf& listed_before) {
    auto views = std::make_shared<ListingViews>();
    auto carry = [&](const domain::FetchPostsArgs& query, const Listing& listing, std::vector<std::string> ids,
                     std::vector<SharedPost> replaced) {
        if (views->carried_.size() == kKept || views->carried_for(query)) return;
        for (const std::string& id : changed_ids) {
            // `replaced` must hold the post the listing was made with. If A1 became A2 and now A3,
            // the first change noted A1; adding A2 would name a post the listing never held.
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;  // its listed post then is known
            ids.push_back(id);
            if (SharedPost post = listed_before(id)) replaced.push_back(std::move(post));
        }
        // With too many changes the listing is dropped, and the next request for it builds it
        // afresh.
        if (ids.size() > kMaxPatchedIds) return;
        views->carried_.push_back({query, listing, std::move(ids), std::move(replaced)});
    };
    // Listings asked for since the last change go first, so when kKept is reached it is the
    // unasked ones that fall away. A query found in both is taken from here, where it is already
    // patched.
    auto kept = before.kept_.entries(0);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) carry(it->first, it->second, {}, {});
    for (const Carried& c : before.carried_) carry(c.query, c.listing, c.changed_ids, c.replaced);
    return views;
}

const ListingViews::Carried* ListingViews::carried_for(const domain::FetchPostsArgs& query) const {
    const auto found = std::find_if(carried_.begin(), carried_.end(), [&](const Carried& c) { return c.query == query; });
    return found == carried_.end() ? nullptr : &*found;
}

// Tries the kept listing, then a carried one, then `make`. `listed_of` must read the snapshot
// these views belong to, and `make` must return the whole unpaged listing in the order used below,
// or later patches would search it wrongly.
Listing ListingViews::find_or_make(const domain::FetchPostsArgs& query,
                                   const std::function<std::vector<SharedPost>()>& make, const ListedOf& listed_of) {
    domain::FetchPostsArgs key = without_paging(query);
    if (Listing kept = kept_.find(0, key)) return kept;
    const Carried* carried = carried_for(key);
    if (carried && carried->changed_ids.empty()) return kept_.keep(0, std::move(key), carried->listing);
    if (carried) {
        std::vector<SharedPost> added;
        for (const std::string& id : carried->changed_ids) {  // each once: after_change adds none twice
            SharedPost post = listed_of(id);
            // An id whose post is gone or no longer matches is only removed, through `replaced`.
            if (post && filter::item_matches(*post, key)) added.push_back(std::move(post));
        }
        const filter::ListingOrder order(key);
        // The order of a fresh listing: the query's, then path order among posts it ranks equal.
        const auto before = [&](const domain::PostItem& a, const domain::PostItem& b) {
            if (order(a, b)) return true;
            if (order(b, a)) return false;
            // Breaking ties by path lets the binary search in patched land on the very post to
            // remove, not on another of equal rank.
            return path_util::normalize_logical_path(a.logical_path) < path_util::normalize_logical_path(b.logical_path);
        };
        auto made = std::make_shared<const ListedPosts>(carried->listing->patched(carried->replaced, added, before));
        return kept_.keep(0, std::move(key), std::move(made));
    }
    return kept_.keep(0, std::move(key), std::make_shared<const ListedPosts>(make()));
}

}  // namespace vantle_publish_core::memory_index::listing_views

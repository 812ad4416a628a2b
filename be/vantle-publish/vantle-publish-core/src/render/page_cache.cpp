/*
 * Keeps rendered pages in a list ordered by last use and lets requests for the same page share one
 * render. A claim gives a kept page, a semaphore of a render under way, or a Render that makes the
 * caller do the work. Destroying the Render closes its semaphore, so the page must be kept before
 * that if the waiters are to find it. One mutex guards the list, its index and the pending
 * renders. Removed entries move to a list declared before the lock, so their pages are freed after
 * it is released.
 */
#include "render/page_cache.hpp"

#include <functional>

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/site.hpp"

namespace vantle_publish_core::render {
namespace {

// Room of one entry beside its body: the key, the headers and the bookkeeping.
constexpr std::size_t kEntryOverhead = 256;

template <class T>
void mix(std::size_t& seed, const T& value) {
    // The running seed is part of each step, so swapping path and query gives another hash.
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// True when `stamp` was read before `kept` was: one of its generations is behind.
bool older(const PageStamp& stamp, const PageStamp& kept) {
    // One lagging generation is enough, so two stamps can each be older than the other: index 5
    // with config 1, and index 4 with config 2.
    return stamp.index < kept.index || stamp.config < kept.config || stamp.sources < kept.sources;
}

// True when a page rendered at `kept` after reading `posts` is what a render at the newer `stamp`
// would make: the index moved on, but not its layout nor any post the render read.
bool still_good(const PageStamp& kept, const PageCache::PostsRead& posts, const PageStamp& stamp,
                const index::PostIndex& index) {
    // Without a list of posts nothing is known about what the render read, so only an equal stamp
    // can serve that page.
    if (!posts || stamp.index <= kept.index || stamp.layout != kept.layout || stamp.config != kept.config ||
        stamp.sources != kept.sources || stamp.private_posts_shown != kept.private_posts_shown)
        return false;
    for (const auto& post : *posts)
        if (index.find_by_path(post->logical_path) != post) return false;
    return true;
}

// An estimate: a body of 10000 bytes at "/a/" with no query, language, host or headers weighs
// 10000 + 3 + 256 = 10259.
std::size_t weight(const PageKey& key, const base::http::Response& page) {
    std::size_t bytes = kEntryOverhead + page.body.size() + key.path.size() + key.query.size();
    if (key.lang) bytes += key.lang->size();
    if (key.host) bytes += key.host->size();
    for (const auto& [name, value] : page.headers.entries()) bytes += name.size() + value.size();
    return bytes;
}

}  // namespace

PageStamp PageStamp::of(const engine::PublishEngine& engine) {
    // Take the stamp before rendering: a change during the render then leaves the page with an
    // outdated stamp, not one newer than its contents.
    PageStamp stamp;
    stamp.index = engine.index()->generation();
    stamp.layout = engine.index()->layout_generation();
    stamp.config = engine.config_generation();
    stamp.sources = engine.sources_generation();
    stamp.private_posts_shown = !engine.should_apply_default_exclude_tags();
    return stamp;
}

std::optional<PageSlot> page_slot(const engine::PublishEngine& engine, std::string_view path, std::string_view query,
                                  const ::vexa::Context& lang_context, const std::optional<std::string>& host) {
    // No slot means the request cannot use the cache; only folder-like and ".html" paths get one.
    if (!path.ends_with('/') && !path.ends_with(".html")) return std::nullopt;
    if (!engine.site()->preview || engine.parse_error_html()) return std::nullopt;
    PageSlot slot{PageStamp::of(engine), PageKey{std::string(path), std::string(query), {}, host}};
    // The language is part of the key, so each language has its own entry. A value that is not a
    // string counts as no language.
    if (const auto* lang = lang_context.get("__lang"); lang && lang->is_string()) slot.key.lang = lang->as_string();
    return slot;
}

std::size_t PageCache::KeyHash::operator()(const PageKey& key) const noexcept {
    std::size_t seed = 0;
    mix(seed, key.path);
    mix(seed, key.query);
    if (key.lang) mix(seed, *key.lang);
    if (key.host) mix(seed, *key.host);
    return seed;
}

PageCache::Render::Render(PageCache& cache, PageKey key, std::shared_ptr<base::async::Semaphore> done)
    : cache_(&cache), key_(std::move(key)), done_(std::move(done)) {}

// Moving empties `done_`, so the destructor of the moved-from object releases nothing.
PageCache::Render::Render(Render&& other) noexcept
    : cache_(other.cache_), key_(std::move(other.key_)), done_(std::move(other.done_)) {}

PageCache::Render::~Render() {
    // Runs on failure and on exceptions too, so waiters are not left hanging when no page was
    // made.
    if (done_) cache_->release(key_, done_);
}

PageCache::Claim PageCache::claim(const PageStamp& stamp, const PageKey& key, const index::PostIndex& index) {
    Order dropped;  // freed outside the lock
    std::lock_guard lock(mutex_);
    if (auto page = find_locked(stamp, key, index, dropped)) return Claim{std::move(page), nullptr, std::nullopt};
    auto pending = pending_.find(key);
    if (pending != pending_.end() && pending->second.stamp == stamp)
        return Claim{nullptr, pending->second.done, std::nullopt};
    // None under way, or one for another stamp, whose page cannot serve this request: this
    // request's render is the one later requests at its stamp wait for.
    auto done = std::make_shared<base::async::Semaphore>(0);
    // The replaced render still holds its own semaphore, so those waiting for it wake when it
    // ends.
    if (pending != pending_.end())
        pending->second = Pending{stamp, done};
    else
        pending_.emplace(key, Pending{stamp, done});
    return Claim{nullptr, nullptr, Render(*this, key, done)};
}

void PageCache::release(const PageKey& key, const std::shared_ptr<base::async::Semaphore>& done) {
    {
        std::lock_guard lock(mutex_);
        // A render for another stamp may have taken this key meanwhile. Comparing the semaphores
        // keeps an ending render from removing its successor.
        if (auto pending = pending_.find(key); pending != pending_.end() && pending->second.done == done)
            pending_.erase(pending);
    }
    // Closed after the removal, so a woken request that claims again does not find the finished
    // render, and outside the lock, so it need not wait for this thread.
    done->close();
}

PageCache::Page PageCache::find(const PageStamp& stamp, const PageKey& key, const index::PostIndex& index) {
    Order dropped;  // freed outside the lock
    std::lock_guard lock(mutex_);
    return find_locked(stamp, key, index, dropped);
}

PageCache::Page PageCache::find_locked(const PageStamp& stamp, const PageKey& key, const index::PostIndex& index,
                                       Order& dropped) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    Entry& entry = *found->second;
    if (entry.stamp != stamp) {
        // A request with an older stamp misses as well, but the newer entry stays for others.
        if (!still_good(entry.stamp, entry.posts, stamp, index)) {
            // A page of an older stamp serves no later request either.
            if (older(entry.stamp, stamp)) erase_locked(found->second, dropped);
            return nullptr;
        }
        // With the new stamp, the next lookup matches at once without going through the posts
        // again.
        entry.stamp = stamp;
    }
    // Splicing moves the entry to the front without invalidating the iterators held in the index.
    order_.splice(order_.begin(), order_, found->second);
    return entry.page;
}

void PageCache::erase_locked(Order::iterator entry, Order& dropped) {
    bytes_ -= entry->bytes;
    index_.erase(entry->key);
    dropped.splice(dropped.end(), order_, entry);
}

void PageCache::keep(const PageStamp& stamp, PageKey key, Page page, PostsRead posts) {
    const std::size_t bytes = weight(key, *page);
    // An oversized page is turned away before anything changes, so it pushes no other pages out.
    if (bytes > kMaxPageBytes) return;
    Order dropped;  // freed outside the lock
    std::lock_guard lock(mutex_);
    // A slow render that began before a change may end after newer pages were kept; its page is
    // refused, whatever its key.
    if (stamp_ && older(stamp, *stamp_)) return;
    stamp_ = stamp;
    // The key's old entry goes first, so its bytes are free before the loop drops the least
    // recently used pages. With a limit of 100, 90 in use, 30 of them by this key, a new page of
    // 40 just fits and nothing else goes.
    if (auto found = index_.find(key); found != index_.end()) erase_locked(found->second, dropped);
    while (!order_.empty() && bytes_ + bytes > kMaxBytes) erase_locked(std::prev(order_.end()), dropped);
    // The entry gets its own copy of the key, which erase_locked needs to find it in the index.
    order_.push_front(Entry{key, std::move(page), bytes, stamp, std::move(posts)});
    index_.emplace(std::move(key), order_.begin());
    bytes_ += bytes;
}

// Pending renders and the newest stamp stay: waiters still wake, and pages older than that stamp
// are still refused.
void PageCache::clear() {
    Order dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(order_);
    index_.clear();
    bytes_ = 0;
}

std::size_t PageCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t PageCache::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

}  // namespace vantle_publish_core::render

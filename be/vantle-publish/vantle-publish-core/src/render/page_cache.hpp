#pragma once
// The rendered preview pages of the site: an answer made once for a request (page path, query,
// language, host) is given again to later requests instead of being rendered anew. Each page is
// kept with the stamp of the engine's generations (index, index layout, configuration, render
// sources) read before its render started, so a kept page is never older than its stamp. A page
// serves a request of its own stamp; one whose render told every post it read beyond the index's
// layout (`PageReads`) also serves a request of a newer index generation with the same layout,
// configuration and sources while each of those posts is still the index's item at its path, and
// then takes the newer stamp. Any other page of an older stamp is dropped when it is asked for. A
// page made for a stamp older than the newest kept is not kept. At most `kMaxBytes` of pages are
// held, the least recently asked leaving first, and no page larger than `kMaxPageBytes`. Requests
// for a page that is being rendered for the same stamp wait for that render instead of rendering
// the page again (`claim`).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/async/semaphore.hpp"
#include "base/http/message.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/context.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}
namespace vantle_publish_core::index {
class PostIndex;
}

namespace vantle_publish_core::render {

// The generations a page is rendered from; each only grows.
struct PageStamp {
    std::uint64_t index = 0;
    std::uint64_t layout = 0;
    std::uint64_t config = 0;
    std::uint64_t sources = 0;
    bool private_posts_shown = false;
    friend bool operator==(const PageStamp&, const PageStamp&) = default;

    // Read in the order the writers publish (data first, then the generation), so a render that
    // starts afterwards reads data at least this new.
    static PageStamp of(const engine::PublishEngine& engine);
};

// What a request asks for beside the state.
struct PageKey {
    std::string path;
    std::string query;
    std::optional<std::string> lang;
    std::optional<std::string> host;
    friend bool operator==(const PageKey&, const PageKey&) = default;
};

// Where the answer to one page request is kept: the stamp read before anything of it is rendered,
// and its key.
struct PageSlot {
    PageStamp stamp;
    PageKey key;
};

// The slot of a request for the folder or HTML page `path` with the raw `query`, in the language
// of `lang_context` ("__lang"); none for other paths (they are redirected), while the site shows
// its parse-error report, and for a site not rendered as a preview (the export asks each page
// once, so keeping its pages would only hold memory).
std::optional<PageSlot> page_slot(const engine::PublishEngine& engine, std::string_view path, std::string_view query,
                                  const ::vexa::Context& lang_context, const std::optional<std::string>& host);

class PageCache {
public:
    using Page = std::shared_ptr<const base::http::Response>;
    // The posts a page's render read beyond the index's layout; none when it could not tell.
    using PostsRead = std::optional<std::vector<domain::SharedPost>>;

    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxPageBytes = 1024 * 1024;

    // The render of one page at one stamp, held by the request that renders it. When it ends,
    // kept or not (an error, a time-out, a client gone), the requests waiting for it go on.
    class Render {
    public:
        Render(Render&& other) noexcept;
        Render& operator=(Render&&) = delete;
        ~Render();

    private:
        friend class PageCache;
        Render(PageCache& cache, PageKey key, std::shared_ptr<base::async::Semaphore> done);
        PageCache* cache_;
        PageKey key_;
        std::shared_ptr<base::async::Semaphore> done_;
    };

    // What a request for `key` at `stamp` does: answer the kept `page`; or wait until `wait` is
    // closed (another request renders the page for the same stamp) and claim again; or render
    // the page itself, holding `render` until the page is kept or given up.
    struct Claim {
        Page page;
        std::shared_ptr<const base::async::Semaphore> wait;
        std::optional<Render> render;
    };
    // `index` is the site's post index, which a page kept for an older index generation is checked
    // against.
    Claim claim(const PageStamp& stamp, const PageKey& key, const index::PostIndex& index);

    // The page kept for `key` that serves a request at `stamp`, else null; a find counts as a use.
    Page find(const PageStamp& stamp, const PageKey& key, const index::PostIndex& index);
    // Keeps `page` for `key`, rendered at `stamp` after reading `posts`, unless a page of a newer
    // stamp was kept or the page is too large.
    void keep(const PageStamp& stamp, PageKey key, Page page, PostsRead posts);
    // Drops every kept page.
    void clear();

    std::size_t bytes() const;
    std::size_t size() const;

private:
    struct KeyHash {
        std::size_t operator()(const PageKey& key) const noexcept;
    };
    struct Entry {
        PageKey key;
        Page page;
        std::size_t bytes = 0;
        PageStamp stamp;
        PostsRead posts;
    };
    using Order = std::list<Entry>;
    // A render under way: the stamp it was claimed at, and what its waiters wait on.
    struct Pending {
        PageStamp stamp;
        std::shared_ptr<base::async::Semaphore> done;
    };

    // Pages found stale go to `dropped`.
    Page find_locked(const PageStamp& stamp, const PageKey& key, const index::PostIndex& index, Order& dropped);
    void erase_locked(Order::iterator entry, Order& dropped);
    void release(const PageKey& key, const std::shared_ptr<base::async::Semaphore>& done);

    mutable std::mutex mutex_;
    std::optional<PageStamp> stamp_;  // the newest a page was kept for
    Order order_;  // most recently asked first
    std::unordered_map<PageKey, Order::iterator, KeyHash> index_;
    std::unordered_map<PageKey, Pending, KeyHash> pending_;
    std::size_t bytes_ = 0;
};

}  // namespace vantle_publish_core::render

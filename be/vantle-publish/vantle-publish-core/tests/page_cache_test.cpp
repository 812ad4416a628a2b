/*
 * Checks how a page cache shares one render between requests and when a stored page may still be
 * served. A claim answers with one of three things: the right to render, an event to wait on, or
 * the finished page. The tests walk through that hand-over as claim, keep, release and claim
 * again, then with two stamps at once and with a render abandoned before it kept a page. The last
 * test stores a page along with the posts it read, writes to the index and asks again under the
 * index's new generations.
 */
#include "render/page_cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "vantle_publish_core/memory_index/index.hpp"

using vantle_publish_core::memory_index::index::MemoryPostIndex;
using vantle_publish_core::render::PageCache;
using vantle_publish_core::render::PageKey;
using vantle_publish_core::render::PageStamp;

namespace {

PageCache::Page page_of(std::string body) {
    auto page = std::make_shared<base::http::Response>();
    page->status = 200;
    page->body = std::move(body);
    return page;
}

// One key serves the whole suite, since the tests vary the stamp and the index and leave the key
// alone.
const PageKey kNote{"notes/a.html", "", std::nullopt, std::nullopt};

}  // namespace

TEST(PageCacheClaim, RequestsForAPageUnderRenderWaitForItsPage) {
    PageCache cache;
    const MemoryPostIndex index("");
    const PageStamp stamp{1, 1, 1, 1, false};
    auto first = cache.claim(stamp, kNote, index);
    ASSERT_TRUE(first.render);
    EXPECT_FALSE(first.page);
    EXPECT_FALSE(first.wait);

    // Same stamp and key while `first` still holds the render, so this claim gets an event that
    // stays open until that render ends.
    auto second = cache.claim(stamp, kNote, index);
    EXPECT_FALSE(second.render);
    ASSERT_TRUE(second.wait);
    EXPECT_FALSE(second.wait->is_closed());

    cache.keep(stamp, kNote, page_of("rendered once"), std::nullopt);
    // The page has to be kept before the render is released: the release closes the event, and a
    // request that wakes up then expects to find the page.
    first.render.reset();
    EXPECT_TRUE(second.wait->is_closed());
    ASSERT_TRUE(cache.find(stamp, kNote, index));
    EXPECT_EQ(cache.find(stamp, kNote, index)->body, "rendered once");

    auto third = cache.claim(stamp, kNote, index);
    ASSERT_TRUE(third.page);
    EXPECT_EQ(third.page->body, "rendered once");
}

TEST(PageCacheClaim, ARenderForAnotherStampIsNotWaitedFor) {
    PageCache cache;
    const MemoryPostIndex index("");
    const PageStamp before{1, 1, 1, 1, false};
    // The first two numbers are the index and layout generations, in the order `stamp_of` fills
    // them further down, so this stands for the same page asked for after a write that moved both.
    const PageStamp after{2, 2, 1, 1, false};
    auto old_render = cache.claim(before, kNote, index);
    ASSERT_TRUE(old_render.render);
    auto new_render = cache.claim(after, kNote, index);
    ASSERT_TRUE(new_render.render);

    // The older render ending does not let go of those waiting for the newer one.
    auto waiting = cache.claim(after, kNote, index);
    ASSERT_TRUE(waiting.wait);
    old_render.render.reset();
    EXPECT_FALSE(waiting.wait->is_closed());
    new_render.render.reset();
    EXPECT_TRUE(waiting.wait->is_closed());
}

TEST(PageCacheClaim, ARenderGivenUpLetsTheNextRequestRender) {
    PageCache cache;
    const MemoryPostIndex index("");
    const PageStamp stamp{1, 1, 1, 1, false};
    auto first = cache.claim(stamp, kNote, index);
    auto waiting = cache.claim(stamp, kNote, index);
    ASSERT_TRUE(waiting.wait);
    {
        // Moving the claim out leaves `first.render` engaged but hollow, so the reset must not
        // count as the end of the render. The event closes when `given_up` leaves its scope, with
        // no page kept.
        auto given_up = std::move(*first.render);
        first.render.reset();
        EXPECT_FALSE(waiting.wait->is_closed());
    }
    EXPECT_TRUE(waiting.wait->is_closed());
    EXPECT_FALSE(cache.find(stamp, kNote, index));
    EXPECT_TRUE(cache.claim(stamp, kNote, index).render);
}

// A page kept for an older index generation serves a newer request only when its render told
// every post it read and neither the layout nor any of those posts has changed since.
TEST(PageCacheStamps, APageOutlivesWritesOfWhatItDidNotRead) {
    using vantle_publish_core::domain::PostItem;
    auto post = [](std::string path, std::string title) {
        PostItem p;
        p.id = title;
        p.title = std::move(title);
        p.logical_path = std::move(path);
        p.dir = "/";
        p.slug = p.id;
        return p;
    };
    // Copies the stored post and changes its summary alone, so the write leaves path and title as
    // they were.
    auto summary_of = [](const MemoryPostIndex& index, const char* path, std::string summary) {
        PostItem p = *index.find_by_path(path);
        p.summary = std::move(summary);
        return p;
    };
    // `told` says whether the render reported its posts, `write` is the change made after the page
    // was kept, and `served` is whether the old page may still answer.
    struct Case {
        const char* what;
        bool told;
        std::function<void(MemoryPostIndex&)> write;
        bool served;
    };
    const std::vector<Case> cases{
        {"another post's summary", true,
         [&](MemoryPostIndex& index) { index.upsert_post(summary_of(index, "/b.md", "new"), {}); }, true},
        {"its post's summary", true,
         [&](MemoryPostIndex& index) { index.upsert_post(summary_of(index, "/a.md", "new"), {}); }, false},
        {"another post's title", true, [&](MemoryPostIndex& index) { index.upsert_post(post("/b.md", "B2"), {}); },
         false},
        {"a new post", true, [&](MemoryPostIndex& index) { index.upsert_post(post("/c.md", "C"), {}); }, false},
        {"an untold render", false,
         [&](MemoryPostIndex& index) { index.upsert_post(summary_of(index, "/b.md", "new"), {}); }, false},
    };
    auto stamp_of = [](const MemoryPostIndex& index) {
        return PageStamp{index.generation(), index.layout_generation(), 1, 1, false};
    };
    for (const auto& c : cases) {
        MemoryPostIndex index("");
        index.upsert_post(post("/a.md", "A"), {});
        index.upsert_post(post("/b.md", "B"), {});
        PageCache cache;
        const PageStamp rendered = stamp_of(index);
        PageCache::PostsRead reads;
        // Left unset for an untold render, which differs from an empty list: nothing is known of
        // what it read, so even another post's new summary rules the page out.
        if (c.told) reads.emplace({index.find_by_path("/a.md")});
        cache.keep(rendered, kNote, page_of("page of a"), reads);
        c.write(index);
        const PageStamp asked = stamp_of(index);
        const auto found = cache.find(asked, kNote, index);
        EXPECT_EQ(found != nullptr, c.served) << c.what;
        if (found) {
            EXPECT_EQ(found->body, "page of a") << c.what;
        } else {
            EXPECT_EQ(cache.size(), 0u) << c.what;  // an older page serves no later request either
        }
    }
}

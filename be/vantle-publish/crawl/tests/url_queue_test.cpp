#include "vantle_publish_core/export/url_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/url/url.hpp"

using vantle_publish_core::export_::link_meta::LinkMeta;
using vantle_publish_core::export_::url_queue::QueuedUrl;
using vantle_publish_core::export_::url_queue::UrlQueue;

namespace {

const std::string kQueueOrigin = "http://127.0.0.1:9000";

UrlQueue queue_of(std::vector<std::string> entries, std::string_view base_prefix = "",
                  std::vector<std::string> stop_urls = {}) {
    auto queue = UrlQueue::create(entries, kQueueOrigin, base_prefix, std::move(stop_urls));
    EXPECT_TRUE(queue) << queue.error().message();
    return std::move(*queue);
}

// The page as the fetch describes it.
LinkMeta fetched(const std::string& url, std::string id = "") {
    return LinkMeta::try_from_url(base::url::Url::parse(url).value(), std::move(id), "", "").value();
}

void mark_fetched(UrlQueue& queue, const std::string& target, std::string id = "") {
    queue.mark_downloaded(kQueueOrigin + target, fetched(kQueueOrigin + target, std::move(id)));
}

std::vector<QueuedUrl> drain(UrlQueue& queue) {
    std::vector<QueuedUrl> out;
    while (auto next = queue.pop()) out.push_back(*next);
    return out;
}

}  // namespace

TEST(UrlQueue, EntrypointsAreCheckedAndQueuedOnce) {
    struct Case {
        std::vector<std::string> entries;
        std::string base_prefix;
        std::string error;
    };
    const Case refused[] = {
        {{}, "", "no entrypoints"},
        {{"/a.html", "http://127.0.0.1:9000/b.html"}, "", "not support absolute url entrypoint"},
        {{"https://x/"}, "", "not support absolute url entrypoint"},
        {{"/docs/index.html"}, "/blog", "invalid entrypoint docs/index.html, blog"},
        {{"/blog/a.html", "//other/"}, "//blog", "invalid entrypoint other/, blog"},
    };
    for (const auto& c : refused) {
        auto queue = UrlQueue::create(c.entries, kQueueOrigin, c.base_prefix, {});
        ASSERT_FALSE(queue) << c.error;
        EXPECT_EQ(queue.error().message(), c.error);
    }

    UrlQueue queue = queue_of({"/index.html", "index.html", "/blog/"});
    EXPECT_EQ(drain(queue), (std::vector<QueuedUrl>{{kQueueOrigin + "/index.html", "<User Input>"},
                                                    {kQueueOrigin + "/blog/", "<User Input>"}}));
}

TEST(UrlQueue, OnlyCrawlablePagesAreQueued) {
    struct Case {
        std::string target;
        bool pushed;
    };
    const Case cases[] = {
        {"/app.js", false},
        {"/img/a.PNG", false},
        {"/a.b/", true},
        {"/page.HTM", true},
        {"/.hidden", true},
        {"/trailing.", false},
        {"/x.html?__not_follow=1", false},
        {"/x.html?a=1#frag...", false},
        {"/x.html?a=1?__not_follow", true},
        {"/x.html#?__not_follow", false},
        {"/three...dots.html", true},
        {"/private/x.html", false},
        {"/privateer.html", false},
        {"/public/x.html", true},
    };
    for (const auto& c : cases) {
        UrlQueue queue = queue_of({"/"}, "", {"/private"});
        drain(queue);
        EXPECT_EQ(queue.try_push(kQueueOrigin + c.target, kQueueOrigin + "/"), c.pushed) << c.target;
        EXPECT_EQ(queue.pending_count(), c.pushed ? 1u : 0u) << c.target;
    }

    UrlQueue queue = queue_of({"/blog/"}, "/blog");
    drain(queue);
    EXPECT_FALSE(queue.try_push("http://127.0.0.1:9001/blog/a.html", kQueueOrigin + "/blog/"));
    // Origins are compared parsed: user info names another host or sends credentials, and a port
    // that merely begins like the origin's is another port.
    for (const char* elsewhere : {"http://127.0.0.1:9000@127.0.0.2:9000/blog/a.html",
                                  "http://u:p@127.0.0.1:9000/blog/a.html", "http://127.0.0.1:90001/blog/a.html",
                                  "http://127.0.0.1:90/blog/a.html", "https://127.0.0.1:9000/blog/a.html"})
        EXPECT_FALSE(queue.try_push(elsewhere, kQueueOrigin + "/blog/")) << elsewhere;
    EXPECT_FALSE(queue.try_push(kQueueOrigin + "/blog/../docs/a.html", kQueueOrigin + "/blog/"));
    EXPECT_FALSE(queue.try_push(kQueueOrigin + "/docs/a.html", kQueueOrigin + "/blog/"));
    EXPECT_TRUE(queue.try_push(kQueueOrigin + "/blog/a.html", kQueueOrigin + "/blog/"));
    EXPECT_TRUE(queue.try_push(kQueueOrigin + "/blog/a.html", kQueueOrigin + "/blog/b.html"));
    EXPECT_EQ(queue.pending_count(), 1u);
}

TEST(UrlQueue, LinksFoundLastAreFetchedFirst) {
    UrlQueue queue = queue_of({"/"});
    auto root = queue.pop();
    ASSERT_TRUE(root);
    for (const char* target : {"/a.html", "/b.html"}) EXPECT_TRUE(queue.try_push(kQueueOrigin + target, root->first));
    mark_fetched(queue, "/");
    EXPECT_EQ(drain(queue), (std::vector<QueuedUrl>{{kQueueOrigin + "/b.html", kQueueOrigin + "/"},
                                                    {kQueueOrigin + "/a.html", kQueueOrigin + "/"}}));
}

TEST(UrlQueue, RepeatsOfFetchedPagesAreDroppedAndQueriesCarriedOver) {
    struct Case {
        std::vector<std::string> fetched;  // targets fetched before
        std::string popped;
        std::optional<std::string> out;  // nothing: dropped
    };
    const Case cases[] = {
        {{"/list-0123456789ab.html"}, "/list-0123456789ab.html?", std::nullopt},
        {{"/list-0123456789ab.html?b=2&a=1"}, "/list-0123456789ab.html?a=1&b=2", std::nullopt},
        {{"/x.html?__sh=1"}, "/x.html", "/x.html?__sh=1"},
        {{"/x.html", "/x.html?page=2"}, "/x.html?page=3", "/x.html?page=2&page=3"},
        {{"/x.html"}, "/y.html", "/y.html"},
        {{"/%E4%B8%AD.html?b=1"}, "/%E4%B8%AD.html?b=1", std::nullopt},
        {{"/%E4%B8%AD.html?__sh=1"}, "/%E4%B8%AD.html", "/%E4%B8%AD.html?__sh=1"},
    };
    for (const auto& c : cases) {
        UrlQueue queue = queue_of({c.popped});
        for (const auto& target : c.fetched) mark_fetched(queue, target);
        auto next = queue.pop();
        if (!c.out) {
            EXPECT_FALSE(next) << c.popped << " gave " << next->first;
            continue;
        }
        ASSERT_TRUE(next) << c.popped;
        EXPECT_EQ(next->first, kQueueOrigin + *c.out) << c.popped;
        // The rebuilt URL counts as queued: a link to it is not queued again.
        EXPECT_TRUE(queue.try_push(next->first, kQueueOrigin + "/"));
        EXPECT_EQ(queue.pending_count(), 0u) << c.popped;
    }
}

TEST(UrlQueue, CountsAndListsPagesByTheirKeys) {
    UrlQueue queue = queue_of({"/"});
    for (const char* target : {"/a/", "/a/index.html", "/b.html", "/b.html?x=1", "/", "/a/c.html?__sh=1"})
        mark_fetched(queue, target);
    mark_fetched(queue, "/b.html", "the first record of a URL wins");
    EXPECT_EQ(queue.downloaded_count(), 4u);  // /, /a/, /b.html, the stored /a/../c.html
    std::vector<std::string> keys;
    for (const LinkMeta& meta : queue.get_success_map()) keys.push_back(meta.page_key());
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys.front(), "/");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (const LinkMeta& meta : queue.get_success_map()) EXPECT_EQ(meta.id, "");
}

TEST(UrlQueue, APageHandedOutCountsAsFetchedBeforeItsFetchEnds) {
    UrlQueue queue = queue_of({"/"});
    auto root = queue.pop();
    ASSERT_TRUE(root);
    for (const char* target : {"/p.html", "/p.html?b=2&a=1", "/p.html?a=1&b=2", "/p.html?"})
        EXPECT_TRUE(queue.try_push(kQueueOrigin + target, root->first));
    // Every URL taken before any of them was fetched, as page tasks running at once take them.
    EXPECT_EQ(drain(queue), (std::vector<QueuedUrl>{{kQueueOrigin + "/p.html?", root->first},
                                                    {kQueueOrigin + "/p.html?a=1&b=2", root->first}}));
}

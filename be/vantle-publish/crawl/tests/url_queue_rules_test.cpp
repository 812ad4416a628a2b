#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/url/url.hpp"
#include "vantle_publish_core/export/url_queue.hpp"

using vantle_publish_core::export_::link_meta::LinkMeta;
using vantle_publish_core::export_::url_queue::UrlQueue;

namespace {

const std::string kRulesOrigin = "http://127.0.0.1:9000";

UrlQueue fetched_pages(const std::vector<std::pair<std::string, std::string>>& pages) {
    UrlQueue queue = UrlQueue::create({"/"}, kRulesOrigin, "", {}).value();
    for (const auto& [target, id] : pages)
        queue.mark_downloaded(
            kRulesOrigin + target,
            LinkMeta::try_from_url(base::url::Url::parse(kRulesOrigin + target).value(), id, "", "").value());
    return queue;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST(UrlQueueRules, RedirectsSendEveryAddressOfAPageIdToItsCurrentPath) {
    UrlQueue queue = fetched_pages({
        {"/posts/hello-0123456789abcdef.html", "0123456789abcdef"},
        {"/tags/t-0123456789ab.p2.html", "0123456789ab"},
        {"/about.html", "feedfacefeed"},
        {"/short-0123456789a.html", "0123456789a"},
        {"/UPPER-0123456789AB.html", "0123456789AB"},
    });
    EXPECT_EQ(sorted(queue.get_nginx_redirect_url_map()),
              (std::vector<std::string>{"~^/.+-0123456789ab\\.p(\\d+)\\.html$\t/tags/t-0123456789ab.p$1.html;",
                                        "~^/.+-0123456789abcdef\\.html$\t/posts/hello-0123456789abcdef.html;"}));
    EXPECT_EQ(queue.get_vercel_redirect_url_map(),
              (std::map<std::string, std::string>{
                  {"/:path((?!posts/hello).+)-0123456789abcdef.html", "/posts/hello-0123456789abcdef.html"},
                  {"/:path((?!tags/t).+)-0123456789ab.p:page.html", "/tags/t-0123456789ab.p$page.html"},
              }));
}

TEST(UrlQueueRules, RewritesSendPathsOfScatteredPagesToTheirStorage) {
    UrlQueue queue = fetched_pages({{"/docs/a.html?__sh=1", ""}, {"/docs/b.html", ""}, {"/docs/?__sh=1", ""}});
    const std::string stored =
        LinkMeta::try_from_url(base::url::Url::parse(kRulesOrigin + "/docs/a.html?__sh=1").value(), "", "", "")
            .value()
            .url_hash_path.value();
    EXPECT_EQ(queue.get_vercel_rewrite_url_map(), (std::map<std::string, std::string>{{"/docs/a.html", stored}}));
    EXPECT_EQ(queue.get_nginx_rewrite_url_map(), (std::vector<std::string>{"/docs/a.html\t" + stored + ";"}));
    // A scattered page with a page id redirects by its storage key's shape.
    UrlQueue scattered = fetched_pages({{"/p/x-0123456789ab.html?__sh=1", "0123456789ab"}});
    EXPECT_EQ(scattered.get_vercel_redirect_url_map(),
              (std::map<std::string, std::string>{{"/:path((?!p/x).+)-0123456789ab.html", "/p/x-0123456789ab.html"}}));
}

// resolve_page with breadcrumbs for every URL of an index four folders deep, and resolve_inner_link
// for 1,000 bare-name links (by slug, by title, by path suffix, and unresolved), at 1,000 and at
// 10,000 posts in the same run; rounds take turns, medians of the time per call are printed.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/inner_link.hpp"
#include "vantle_publish_core/memory_index/index.hpp"

namespace {

using vantle_publish_core::domain::PostItem;
using vantle_publish_core::memory_index::index::MemoryPostIndex;

// Spreads the posts over posts / 20 folders of 20 posts each: 50 folders for 1,000 posts, 500 for
// 10,000. Both indexes so have folders of equal size and differ in their number.
int folder_of(int i, int posts) { return i % (posts / 20); }

std::shared_ptr<MemoryPostIndex> build(int posts, std::vector<std::string>& urls) {
    vantle_publish_core::memory_index::snapshot::IndexRebuildInput in;
    for (int i = 0; i < posts; ++i) {
        PostItem p;
        const int f = folder_of(i, posts);
        // 4 divides 16 and 16 divides 64, so the outer names follow from the inner ones and each
        // folder has one parent. Folder 70 is /a2/b6/c6/d70/.
        p.dir = "/a" + std::to_string(f % 4) + "/b" + std::to_string(f % 16) + "/c" + std::to_string(f % 64) + "/d" +
                std::to_string(f) + "/";
        // The first posts / 20 numbers fall into different folders, so each folder gets exactly
        // one index post.
        const bool index_post = i < posts / 20;
        p.logical_path = p.dir + (index_post ? "index.md" : "n" + std::to_string(i) + ".md");
        p.id = std::to_string(100000000000 + i);
        p.slug = index_post ? "index" : "n" + std::to_string(i);
        p.title = "Title " + std::to_string(i);
        in.posts.push_back(std::move(p));
    }
    in.default_project_template = "page.html";
    auto index = std::make_shared<MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    urls.clear();
    for (const auto& [path, url] : index->path_url_pairs()) urls.push_back(url);
    // Sorted, so the order of the calls does not depend on the order in which the index lists its
    // pairs.
    std::sort(urls.begin(), urls.end());
    return index;
}

// Adds to crumbs without resetting it, so the total is meaningful after one pass only. A URL that
// does not resolve adds nothing, which the check in main() then notices.
double per_call(const MemoryPostIndex& index, const std::vector<std::string>& urls, std::size_t& crumbs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& url : urls) {
        auto page = index.resolve_page(url, nullptr);
        if (page && *page) crumbs += (*page)->breadcrumbs.size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
           static_cast<double>(urls.size());
}

// A quarter each: a slug, a title in other case, a path suffix, a name nothing has.
std::vector<std::string> bare_links(int posts) {
    std::vector<std::string> links;
    for (int k = 0; k < 1000; ++k) {
        // Starts behind the index posts, whose slug is not n<i>. The stride scatters the picks: at
        // 1,000 posts, k = 1 gives 50 + 7919 % 950 = 369 and k = 2 gives 688, so the suffix link
        // is "d38/n688".
        const int i = posts / 20 + (k * 7919) % (posts - posts / 20);
        const std::string n = "n" + std::to_string(i);
        switch (k % 4) {
            case 0: links.push_back(n); break;
            case 1: links.push_back("TITLE " + std::to_string(i)); break;
            case 2: links.push_back("d" + std::to_string(folder_of(i, posts)) + "/" + n); break;
            default: links.push_back("missing" + std::to_string(i)); break;
        }
    }
    return links;
}

struct LinkRun {
    vantle_publish_core::inner_link::InnerLinkResolveContext context;
    std::vector<std::string> links;
};

// Counts a link as resolved only if the call succeeded and found a target. Like per_call(), it
// adds to the count it is given.
double per_link(const LinkRun& run, std::size_t& resolved) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& link : run.links) {
        const auto outcome = vantle_publish_core::inner_link::resolve_inner_link(run.context, link);
        if (outcome && *outcome) ++resolved;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
           static_cast<double>(run.links.size());
}

// For an even number of rounds this is the upper middle value, so --rounds=4 gives the third
// smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        // At least one round, since median() needs a value; text that is not a number counts as 0
        // and so becomes 1. Other arguments are ignored.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    std::vector<std::string> small_urls, large_urls;
    const auto small = build(1000, small_urls);
    const auto large = build(10000, large_urls);
    std::size_t small_crumbs = 0, large_crumbs = 0;
    // These passes are not reported. They fill the counts for the check and let both indexes do
    // any first-time work before the timing.
    per_call(*small, small_urls, small_crumbs);
    per_call(*large, large_urls, large_crumbs);
    // Each page: its folder's index post and itself; an index post once.
    if (small_crumbs != small_urls.size() * 2 - 50 || large_crumbs != large_urls.size() * 2 - 500) {
        std::printf("unexpected trails: %zu for %zu pages, %zu for %zu pages\n", small_crumbs, small_urls.size(),
                    large_crumbs, large_urls.size());
        return 1;
    }
    const auto engine_of = [](std::shared_ptr<MemoryPostIndex> index) {
        return std::make_shared<const vantle_publish_core::engine::PublishEngine>(
            std::move(index), nullptr, std::make_shared<const vantle_publish_core::site::SiteConfig>());
    };
    // The note path lies in an existing folder, but no post of that name was built.
    const LinkRun small_links{{engine_of(small), "/w", "/w/a0/b0/c0/d0/x.md"}, bare_links(1000)};
    const LinkRun large_links{{engine_of(large), "/w", "/w/a0/b0/c0/d0/x.md"}, bare_links(10000)};
    std::size_t small_resolved = 0, large_resolved = 0;
    per_link(small_links, small_resolved);
    per_link(large_links, large_resolved);
    // Three of the four sorts of link must resolve, 250 each. A higher count would mean that a
    // missing name was matched to something.
    if (small_resolved != 750 || large_resolved != 750) {
        std::printf("unexpected link answers: %zu and %zu of 1,000 resolved\n", small_resolved, large_resolved);
        return 1;
    }

    // Medians over rounds that take turns: (time per call at 1,000, at 10,000, ratio).
    const auto compare = [rounds](const std::function<double()>& at_small, const std::function<double()>& at_large) {
        std::vector<double> t_small, t_large, ratio;
        for (int r = 0; r < rounds; ++r) {
            double a, b;
            if (r % 2 == 0) {
                a = at_small();
                b = at_large();
            } else {
                b = at_large();
                a = at_small();
            }
            t_small.push_back(a);
            t_large.push_back(b);
            // Both times come from the same round, so the printed ratio is a median of paired
            // ratios and can differ from the quotient of the two printed medians.
            ratio.push_back(b / a);
        }
        return std::array<double, 3>{median(t_small), median(t_large), median(ratio)};
    };
    const auto pages = compare([&] { return per_call(*small, small_urls, small_crumbs); },
                               [&] { return per_call(*large, large_urls, large_crumbs); });
    const auto links = compare([&] { return per_link(small_links, small_resolved); },
                               [&] { return per_link(large_links, large_resolved); });
    // The medians are in seconds per call: 0.000002 is printed as 2.00 us and 500000 calls/s.
    for (const auto& [name, m] :
         {std::pair{"resolve_page with breadcrumbs", pages}, std::pair{"resolve_inner_link, bare names", links}}) {
        std::printf(
            "%s, %d rounds: 1,000 posts %.2f us/call (%.0f calls/s) | 10,000 posts %.2f us/call "
            "(%.0f calls/s) | time per call 10,000/1,000 %.2f\n",
            name, rounds, m[0] * 1e6, 1 / m[0], m[1] * 1e6, 1 / m[1], m[2]);
    }
    return 0;
}

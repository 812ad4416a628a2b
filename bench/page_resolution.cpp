// resolve_page with breadcrumbs for every URL of an index four folders deep, at 1,000 and at
// 10,000 posts in the same run; rounds take turns, medians of the time per call are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vantle_publish_core/memory_index/index.hpp"

namespace {

using vantle_publish_core::domain::PostItem;
using vantle_publish_core::memory_index::index::MemoryPostIndex;

std::unique_ptr<MemoryPostIndex> build(int posts, std::vector<std::string>& urls) {
    vantle_publish_core::memory_index::snapshot::IndexRebuildInput in;
    for (int i = 0; i < posts; ++i) {
        PostItem p;
        const int f = i % (posts / 20);
        p.dir = "/a" + std::to_string(f % 4) + "/b" + std::to_string(f % 16) + "/c" + std::to_string(f % 64) + "/d" +
                std::to_string(f) + "/";
        const bool index_post = i < posts / 20;
        p.logical_path = p.dir + (index_post ? "index.md" : "n" + std::to_string(i) + ".md");
        p.id = std::to_string(100000000000 + i);
        p.slug = index_post ? "index" : "n" + std::to_string(i);
        p.title = "Title " + std::to_string(i);
        in.posts.push_back(std::move(p));
    }
    in.default_project_template = "page.html";
    auto index = std::make_unique<MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    urls.clear();
    for (const auto& [path, url] : index->path_url_pairs()) urls.push_back(url);
    std::sort(urls.begin(), urls.end());
    return index;
}

double per_call(const MemoryPostIndex& index, const std::vector<std::string>& urls, std::size_t& crumbs) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& url : urls) {
        auto page = index.resolve_page(url);
        if (page && *page) crumbs += (*page)->breadcrumbs.size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(urls.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    std::vector<std::string> small_urls, large_urls;
    const auto small = build(1000, small_urls);
    const auto large = build(10000, large_urls);
    std::size_t small_crumbs = 0, large_crumbs = 0;
    per_call(*small, small_urls, small_crumbs);
    per_call(*large, large_urls, large_crumbs);
    // Each page: its folder's index post and itself; an index post once.
    if (small_crumbs != small_urls.size() * 2 - 50 || large_crumbs != large_urls.size() * 2 - 500) {
        std::printf("unexpected trails: %zu for %zu pages, %zu for %zu pages\n", small_crumbs, small_urls.size(),
                    large_crumbs, large_urls.size());
        return 1;
    }
    std::vector<double> t_small, t_large, ratio;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = per_call(*small, small_urls, small_crumbs);
            b = per_call(*large, large_urls, large_crumbs);
        } else {
            b = per_call(*large, large_urls, large_crumbs);
            a = per_call(*small, small_urls, small_crumbs);
        }
        t_small.push_back(a);
        t_large.push_back(b);
        ratio.push_back(b / a);
    }
    std::printf("resolve_page with breadcrumbs, %d rounds: 1,000 posts %.2f us/call (%.0f calls/s) | 10,000 posts %.2f us/call "
                "(%.0f calls/s) | time per call 10,000/1,000 %.2f\n",
                rounds, median(t_small) * 1e6, 1 / median(t_small), median(t_large) * 1e6, 1 / median(t_large),
                median(ratio));
    return 0;
}

// The post index with 10,000 posts in 500 folders: slug, title, suffix and URL look-ups beside
// the linear walks over the same snapshot (answers compared), one upsert_post beside one
// reset_posts of the same posts, and the heap taken by a snapshot and by what a writer adds to it
// (its copy of the snapshot with one post upserted).
// Rounds take turns; medians are printed.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/path_util.hpp"
#include "vantle_publish_core/post_parse.hpp"

namespace {

using vantle_publish_core::domain::PostItem;
using vantle_publish_core::domain::SharedPost;
using vantle_publish_core::memory_index::index::MemoryPostIndex;
using vantle_publish_core::memory_index::snapshot::IndexRebuildInput;
using vantle_publish_core::memory_index::snapshot::IndexSnapshot;

// One repeatable set of parsed posts feeds everything here: the index, the queries drawn from it
// and the inputs of each rebuild. The walk functions answer a query by scanning the snapshot the
// index itself handed out, and a difference from the index's answers ends the run before anything
// is timed. Look-ups are then timed against walks, upserts against resets, and heap differences
// come last. The look-ups must finish before the first upsert, because the walks keep reading the
// snapshot loaded at the start.
constexpr int kPosts = 10000;
constexpr int kFolders = 500;

std::vector<PostItem> make_posts() {
    std::vector<PostItem> posts;
    vantle_publish_core::post_parse::MarkdownPostInput in;
    in.time_zone = base::time::Zone::utc();
    for (int i = 0; i < kPosts; ++i) {
        // Both 5 and 25 divide 500, so the folder number fixes its two parents and there are
        // exactly 500 leaf folders of 20 posts. Post 1234 gets f = 234 and the path
        // "/area4/part9/f234/Note 1234.md".
        const int f = i % kFolders;
        const std::string k = std::to_string(i);
        in.logical_path = "/area" + std::to_string(f % 5) + "/part" + std::to_string(f % 25) + "/f" +
                          std::to_string(f) + "/Note " + k + ".md";
        in.default_title = "Note " + k;
        in.source = "---\ntitle: Post Title " + k + "\ntags: [t" + std::to_string(i % 13) + "]\naliases: [a" + k +
                    "]\n---\n# Post Title " + k + "\n\nSome text with a [[link " + std::to_string(i + 1) +
                    "]] and more words.\n";
        posts.push_back(*vantle_publish_core::post_parse::parse_markdown_post(in));
    }
    return posts;
}

IndexRebuildInput rebuild_input(const std::vector<PostItem>& posts) {
    IndexRebuildInput in;
    // Copied, because the caller goes on using its posts while the returned input is moved into a
    // rebuild.
    in.posts = posts;
    for (int f = 0; f < kFolders; f += 50)
        in.folders["/area" + std::to_string(f % 5) + "/"].url_slug = "z" + std::to_string(f);
    return in;
}

// The linear walks of the look-ups, over the same snapshot.
std::vector<SharedPost> walk_slug(const IndexSnapshot& s, std::string_view slug) {
    std::vector<SharedPost> out;
    // Trimmed once outside the loop; main pads its slug queries with spaces and upper-cases them,
    // so both the trim and the case-blind comparison matter.
    const std::string_view t = base::text::trim(slug);
    for (const auto& [path, post] : s.posts_by_path) {
        if (base::text::eq_ignore_ascii_case(post->slug, t)) out.push_back(post);
    }
    return out;
}
std::vector<SharedPost> walk_title(const IndexSnapshot& s, std::string_view title) {
    std::vector<SharedPost> out;
    const std::string_view t = base::text::trim(title);
    for (const auto& [path, post] : s.posts_by_path) {
        if (base::text::eq_ignore_ascii_case(post->title, t)) out.push_back(post);
    }
    return out;
}
// Tries exact paths first and returns a single one if found; only otherwise does it scan for paths
// with that ending. For "f47/Note 47.md" the stem is "f47/note 47", and the scan finds
// "/area2/part22/f47/Note 47.md" by its lower-cased form.
std::vector<std::string> walk_suffix(const IndexSnapshot& s, std::string_view suffix) {
    const std::string q = base::text::to_lower(base::text::trim(suffix));
    const std::string stem = q.ends_with(".md") ? q.substr(0, q.size() - 3) : q;
    for (const std::string& c : {"/" + stem + ".md", "/" + q, "/" + q + ".md"}) {
        if (s.posts_by_path.contains(c)) return {c};
    }
    // The slash in front makes the match start at a whole path segment, so "7.md" does not match
    // "Note 47.md".
    const std::string tail = "/" + stem + ".md";
    std::vector<std::string> out;
    for (const auto& [path, post] : s.posts_by_path) {
        if (base::text::ascii_lowercase(path).ends_with(tail)) out.push_back(path);
    }
    // The caller compares whole lists element by element, so the order must not depend on how the
    // map is iterated.
    std::sort(out.begin(), out.end());
    return out;
}
SharedPost walk_url(const IndexSnapshot& s, std::string_view url) {
    std::string_view t = base::text::trim(url);
    // An exact key wins. The scan below handles queries that differ from a key only in the number
    // of leading slashes, dropping them from both sides before comparing.
    if (const std::string* path = s.url_map.by_url.find(std::string(t))) return s.post_at(*path);
    while (t.starts_with('/')) t.remove_prefix(1);
    for (const auto& [key, path] : s.url_map.by_url) {
        std::string_view k = key;
        while (k.starts_with('/')) k.remove_prefix(1);
        if (k == t) return s.post_at(path);
    }
    return nullptr;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// With an even count this picks the upper of the two middle values: --rounds=4 reads index 2. The
// list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// glibc's count of bytes in allocated chunks, so the difference between two calls is memory still
// held, not everything allocated in between.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        // The prefix is 9 characters long. atoi gives 0 for text that is not a number, and max
        // raises that to 1, so the medians have at least one value. A later --rounds overrides an
        // earlier one.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    const std::vector<PostItem> posts = make_posts();
    MemoryPostIndex index("");
    index.reset_posts(rebuild_input(posts));
    const auto snap = index.load_snapshot();

    // 200 queries of each kind, a tenth of them with no answer.
    std::vector<std::string> slugs, titles, suffixes, urls;
    for (int i = 0; i < 200; ++i) {
        // The largest product is 199 * 47 = 9353, below 10,000, so the 200 queries pick 200
        // different posts.
        const PostItem& p = posts[static_cast<std::size_t>(i * 47 % kPosts)];
        const bool miss = i % 10 == 0;
        slugs.push_back(miss ? "no-such-slug" : " " + base::text::ascii_uppercase(p.slug) + " ");
        titles.push_back(miss ? "No Such Title" : base::text::ascii_lowercase(p.title));
        const std::string path = p.logical_path;
        // Keeps the last two segments: the inner rfind finds the final slash and the outer one the
        // slash before it, giving "f47/Note 47.md" for post 47.
        suffixes.push_back(miss ? "nothing/here" : path.substr(path.rfind('/', path.rfind('/') - 1) + 1));
        const std::string url = *index.get_post_url(p.logical_path);
        // The 20 misses all fall on even numbers, which leaves 100 URLs without their first
        // character and 80 whole ones.
        urls.push_back(miss ? "/none.html" : i % 2 ? url.substr(1) : url);
    }
    std::size_t mismatches = 0;
    for (int i = 0; i < 200; ++i) {
        auto s = index.lookup_by_slug(slugs[i]).matches();
        auto ws = walk_slug(*snap, slugs[i]);
        // Besides the counts, the first match must be the same post handle, which works because
        // the walk reads the index's own snapshot.
        mismatches += s.size() != ws.size() || (!s.empty() && s[0] != ws[0]);
        auto t = index.lookup_by_title_ci(titles[i]).matches();
        // Titles are compared by the number of matches only.
        mismatches += t.size() != walk_title(*snap, titles[i]).size();
        mismatches += index.lookup_path_by_suffix(suffixes[i]).matches() != walk_suffix(*snap, suffixes[i]);
        // Both sides give a null handle for an unknown URL, so a miss compares equal.
        mismatches += index.find_by_url_path(urls[i]) != walk_url(*snap, urls[i]);
    }
    if (mismatches != 0) {
        std::printf("answers differ: %zu\n", mismatches);
        return 1;
    }

    struct Kind {
        const char* name;
        std::vector<double> probe, walk;
    } kinds[] = {{"slug", {}, {}}, {"title", {}, {}}, {"suffix", {}, {}}, {"url", {}, {}}};
    std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            // In round 0 the index answers first and the walk second; in round 1 the order is
            // reversed, and so on.
            const bool probe = (side + r) % 2 == 0;
            auto t0 = std::chrono::steady_clock::now();
            for (const auto& q : slugs)
                sink += probe ? index.lookup_by_slug(q).matches().size() : walk_slug(*snap, q).size();
            (probe ? kinds[0].probe : kinds[0].walk).push_back(seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            for (const auto& q : titles)
                sink += probe ? index.lookup_by_title_ci(q).matches().size() : walk_title(*snap, q).size();
            (probe ? kinds[1].probe : kinds[1].walk).push_back(seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            for (const auto& q : suffixes)
                sink += probe ? index.lookup_path_by_suffix(q).matches().size() : walk_suffix(*snap, q).size();
            (probe ? kinds[2].probe : kinds[2].walk).push_back(seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            // Adds 1 for each URL found, so the result of every call is used and ends up in the
            // printed sink.
            for (const auto& q : urls) sink += (probe ? index.find_by_url_path(q) : walk_url(*snap, q)) != nullptr;
            (probe ? kinds[3].probe : kinds[3].walk).push_back(seconds_since(t0));
        }
    }
    std::printf("%d posts in %d folders, %d rounds, 200 queries per kind (sink %zu)\n", kPosts, kFolders, rounds, sink);
    std::printf("%-8s %14s %14s %8s\n", "look-up", "probe us/query", "walk us/query", "ratio");
    for (auto& k : kinds) {
        // Each sample is the time in seconds for all 200 queries, so 0.002 s comes out as 10 us
        // per query. The printed ratio is walk over probe: above 1 the index is faster.
        const double p = median(k.probe) / 200 * 1e6, w = median(k.walk) / 200 * 1e6;
        std::printf("%-8s %14.2f %14.2f %8.0f\n", k.name, p, w, w / p);
    }

    std::vector<double> upsert, reset, ratio;
    for (int r = 0; r < rounds; ++r) {
        PostItem changed = posts[static_cast<std::size_t>(r * 31 % kPosts)];
        changed.title += " (edited)";
        // The changed post and the full input are made before either clock starts, so copying
        // 10,000 posts is not charged to reset_posts.
        IndexRebuildInput all = rebuild_input(posts);
        double u = 0, z = 0;
        for (int side = 0; side < 2; ++side) {
            // Each branch runs once per round, in alternating order, so the moved-from inputs are
            // never used again within it.
            if ((side + r) % 2 == 0) {
                auto t0 = std::chrono::steady_clock::now();
                index.upsert_post(std::move(changed), {});
                u = seconds_since(t0);
            } else {
                auto t0 = std::chrono::steady_clock::now();
                index.reset_posts(std::move(all));
                z = seconds_since(t0);
            }
        }
        upsert.push_back(u);
        reset.push_back(z);
        // Below 1 means that the single upsert took less time than the full reset.
        ratio.push_back(u / z);
    }
    std::printf("upsert_post %.2f ms | reset_posts %.2f ms | upsert/reset %.2f\n", median(upsert) * 1e3,
                median(reset) * 1e3, median(ratio));

    // Heap of a snapshot (its posts included) and of a writer's step: the copy with one post upserted.
    const std::vector<PostItem> fresh = make_posts();
    const std::size_t before = heap_in_use();
    auto first = std::make_unique<IndexSnapshot>(IndexSnapshot::from_rebuild("", rebuild_input(fresh)));
    const std::size_t after_first = heap_in_use();
    std::vector<double> adds;
    for (int r = 0; r < rounds; ++r) {
        PostItem changed = fresh[static_cast<std::size_t>(r * 31 % kPosts)];
        changed.title += " (edited)";
        const std::size_t start = heap_in_use();
        // The copy is freed at the end of each round and first is never changed, so each round
        // measures the step from the same snapshot.
        auto copy = std::make_unique<IndexSnapshot>(*first);
        copy->upsert_post(std::move(changed), {});
        adds.push_back(static_cast<double>(heap_in_use() - start));
    }
    // Still includes the posts, since only the temporary rebuild input is gone by the second
    // reading.
    const double snapshot_bytes = static_cast<double>(after_first - before);
    std::printf("snapshot %.2f MB | writer's copy + upsert adds %.3f MB | copy/snapshot %.3f\n", snapshot_bytes / 1e6,
                median(adds) / 1e6, median(adds) / snapshot_bytes);
    return 0;
}

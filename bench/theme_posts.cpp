// One page of a listing through the theme function `posts` (50 of 10,000 notes, newest first, on
// a post page whose post is left out, with the page context's hidden entries) beside the index's
// fetch_items asked the same query directly. Both sides must list the same ids; rounds take turns
// and the medians of microseconds per call and of their ratio are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/post_parse.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vexa/context.hpp"

namespace {

namespace vpc = vantle_publish_core;
using base::json::Value;
using Clock = std::chrono::steady_clock;

// The index holds far more notes than kOffset + kLimit = 150, so the requested page is always
// full. The checks in main rely on that.
constexpr int kNotes = 10'000;
constexpr int kCalls = 200;
constexpr int kRounds = 9;
constexpr std::uint64_t kOffset = 100;
constexpr std::uint64_t kLimit = 50;

// Pads to two digits, as the date fields need: 7 becomes "07" and 12 stays "12".
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Builds the notes by formula, so each run gets the same index. Note 3 is /notes/f3/n3.md, dated
// 2013-04-04T03:03:00Z, and main looks it up by that path. Days stop at 28, so each date is valid
// in its month. Dates repeat every 840 notes (0 and 840 share one), so the id comparison in main
// also covers how ties are ordered.
std::shared_ptr<vpc::memory_index::index::MemoryPostIndex> make_index() {
    vpc::memory_index::snapshot::IndexRebuildInput in;
    for (int i = 0; i < kNotes; ++i) {
        vpc::post_parse::MarkdownPostInput note;
        note.logical_path = "/notes/f" + std::to_string(i % 20) + "/n" + std::to_string(i) + ".md";
        note.source = "---\ntitle: Note " + std::to_string(i) + "\ndate: 20" + two(10 + i % 15) + "-" +
                      two(1 + i % 12) + "-" + two(1 + i % 28) + "T" + two(i % 24) + ":" + two(i % 60) +
                      ":00Z\ntags: [t" + std::to_string(i % 7) + ", t" + std::to_string(i % 11) +
                      "]\n---\nBody of note " + std::to_string(i) + ".\n";
        note.default_title = "n" + std::to_string(i);
        note.time_zone = base::time::Zone::utc();
        in.posts.push_back(*vpc::post_parse::parse_markdown_post(note));
    }
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    return index;
}

// Takes a copy to sort. With kRounds = 9 it returns the fifth smallest value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    auto index = make_index();
    auto engine =
        std::make_shared<vpc::engine::PublishEngine>(index, nullptr, std::make_shared<const vpc::site::SiteConfig>());
    // This note serves twice: as the post of the page context and as the id that the direct query
    // excludes.
    const vpc::domain::SharedPost current = index->find_by_path("/notes/f3/n3.md");

    // The page context a template render hands every call, and the call's own arguments.
    vpc::render::context::PageContext page(base::json::Object{{"title", Value("Site")}, {"nav", Value("main")}});
    page.post = vpc::render::context::PostRecord::make(
        vpc::render::context::PostView::from_post(*current, index->get_post_url(current->logical_path).value_or("")));
    page.page_path = "/notes/f3/n3.html";
    page.lang = "en";
    const vexa::Context context = vpc::render::context::to_vexa_context(page);
    vexa::Args args;
    args.set("dir", Value("/notes"));
    args.set("recursive", Value(true));
    args.set("order_by", Value("date"));
    args.set("offset", Value(kOffset));
    args.set("limit", Value(kLimit));
    // Passes the address of a local that lives until the end of main, so it stays valid for every
    // timed call.
    args.set_hidden(&context);
    const vpc::render::vexa_funcs::FuncPosts posts(engine);

    // Spells out for the index what the template call leaves implicit: the excluded tag, the
    // excluded current post and the trailing slash of the folder. If the defaults of the theme
    // function change, this query has to follow, or the comparison below stops the program.
    vpc::domain::FetchPostsArgs query;
    query.dir = "/notes/";
    query.recursive = true;
    query.order_by = vpc::domain::PostsOrderBy::CreatedAt;
    // No generated note carries this tag (they run from t0 to t10), so the filter removes nothing
    // here, but it keeps the direct query equivalent to the function's.
    query.exclude_tags = std::vector<std::string>{"private"};
    query.exclude_ids = std::vector<std::string>{current->id};
    query.offset = kOffset;
    query.limit = kLimit;

    // The answers must agree before anything is timed.
    auto through = posts.call(args);
    if (!through) {
        std::fprintf(stderr, "posts failed: %s\n", through.error().to_string().c_str());
        return 1;
    }
    const auto direct = index->fetch_items(query);
    const auto& items = through->find("items")->as_array();
    // Requires a full page and a total of 9,999, which is each note but the current one. Without
    // the total check, two sides that both forgot the exclusion could still agree.
    bool same = items.size() == direct.items.size() && items.size() == kLimit &&
                through->find("total")->as_u64() == direct.total && direct.total == kNotes - 1;
    // `same` in the loop condition stops at the first difference and keeps the loop from indexing
    // at all when the sizes already differ.
    for (std::size_t i = 0; same && i < items.size(); ++i)
        same = items[i].find("id")->as_string() == direct.items[i]->id;
    if (!same) {
        std::fprintf(stderr, "posts and fetch_items listed different posts\n");
        return 1;
    }

    // Adds up the listed posts of each call. It keeps the results in use, so the calls cannot be
    // dropped as dead code, and the total is checked after the rounds.
    std::size_t sink = 0;
    // Gives the mean over kCalls calls: 50,000 us for 200 calls are 250 us per call.
    auto time_function = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) sink += posts.call(args)->find("items")->as_array().size();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kCalls;
    };
    auto time_direct = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) sink += index->fetch_items(query).items.size();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kCalls;
    };
    // One unrecorded pass per side warms caches before the rounds. Its posts still go into sink,
    // hence the kRounds + 1 in the check below.
    time_function();
    time_direct();
    std::vector<double> function_us, direct_us, ratio;
    for (int round = 0; round < kRounds; ++round) {
        // a is whichever side ran first and b the other; f and d sort them back into function and
        // direct. Alternating spreads the effect of going first over both sides.
        const bool function_first = round % 2 == 0;
        const double a = function_first ? time_function() : time_direct();
        const double b = function_first ? time_direct() : time_function();
        const double f = function_first ? a : b;
        const double d = function_first ? b : a;
        function_us.push_back(f);
        direct_us.push_back(d);
        // The ratio is taken within a round, so slow drift of the machine affects both of its
        // parts: 300 us against 250 us gives 1.20.
        ratio.push_back(f / d);
    }
    // Ten passes of two sides with 200 calls and 50 posts each make 200,000. A call that returned
    // a short page during the timing shows up here.
    if (sink != static_cast<std::size_t>(kRounds + 1) * 2 * kCalls * kLimit) {
        std::fprintf(stderr, "a call listed fewer posts than asked\n");
        return 1;
    }
    std::printf("posts, %d of %d notes (offset %d, newest first, current post left out):\n", static_cast<int>(kLimit),
                kNotes, static_cast<int>(kOffset));
    std::printf("  theme function posts:       %.1f us per call\n", median(function_us));
    std::printf("  index fetch_items directly: %.1f us per call\n", median(direct_us));
    std::printf("  median ratio function/direct: %.2f (goal <= 1.50)\n", median(ratio));
    return 0;
}

// nav_indicator over a navigation note of 2,000 links in nested lists: the previous and next
// link of a page from the links the post-detail cache keeps with the note, beside the same call
// when the cached note holds only its HTML, so every call parses it and selects "li a" again.
// Both must answer the same; rounds take turns and the medians of microseconds per call and of
// their ratio are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/json/writer.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/post_parse.hpp"
#include "vantle_publish_core/render/doc_ir.hpp"
#include "vantle_publish_core/render/vexa_funcs/nav.hpp"
#include "vantle_publish_core/render/vexa_funcs/post_detail.hpp"

namespace {

namespace vpc = vantle_publish_core;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kLinks = 2000;
constexpr int kCalls = 200;
constexpr int kRounds = 7;
constexpr std::string_view kNav = "/docs/_nav.md";

// 100 sections of 19 pages each, as a rendered navigation note.
std::string nav_html() {
    std::string html = "<ul>";
    // n counts section and page links together, and both loops stop at kLinks. A section takes 1 +
    // 19 = 20 of them, so 2,000 links end exactly with section 99.
    for (int s = 0, n = 0; n < kLinks; ++s) {
        html += "<li><a href=\"/docs/s" + std::to_string(s) + "/index.html\">Section " + std::to_string(s) + "</a><ul>";
        ++n;
        for (int p = 0; p < 19 && n < kLinks; ++p, ++n) {
            html += "<li><a href=\"/docs/s" + std::to_string(s) + "/p" + std::to_string(p) + ".html\">Page " +
                    std::to_string(p) + " of <em>section " + std::to_string(s) + "</em></a></li>";
        }
        html += "</ul></li>";
    }
    return html + "</ul>";
}

// Answers for any post with the HTML it was built with, so the size of the navigation note does
// not depend on its Markdown.
class NavExtensions final : public vpc::engine::RenderExtensions {
public:
    explicit NavExtensions(std::string html) : html_(std::move(html)) {}
    vexa::Result<std::optional<Value>> serialize_post_for_vexa(const std::shared_ptr<vpc::render::RenderSite>&,
                                                               const vpc::domain::SharedPost&, bool,
                                                               const vexa::Args&) const override {
        base::json::Object detail;
        detail["content_html"] = Value(html_);
        // The first in_place selects the success value of the result, the second fills the
        // optional inside it, so the caller gets a present detail and not an empty answer.
        return vexa::Result<std::optional<Value>>(std::in_place, std::in_place, std::move(detail));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }

private:
    std::string html_;
};

// Takes the vector by value, so sorting leaves the caller's order alone. Needs at least one
// element; of an even number it gives the upper middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    vpc::post_parse::MarkdownPostInput note;
    note.logical_path = std::string(kNav);
    // One link is enough: the HTML comes from NavExtensions, and the link count checked further
    // down is that of the HTML, not of this source.
    note.source = "- [Section 0](/docs/s0/index.html)\n";
    note.default_title = "_nav";
    note.time_zone = base::time::Zone::utc();
    vpc::memory_index::snapshot::IndexRebuildInput in;
    in.posts.push_back(*vpc::post_parse::parse_markdown_post(note));
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    auto engine =
        std::make_shared<vpc::engine::PublishEngine>(index, nullptr, std::make_shared<const vpc::site::SiteConfig>());
    const std::string html = nav_html();
    // Has to come before fetch_post_detail, which builds the detail from the HTML this object
    // supplies.
    engine->set_extensions(std::make_shared<NavExtensions>(html));

    vexa::Args args;
    args.set("from_file", Value(std::string(kNav)));
    // Page 7 lies inside its section's list, so both neighbours are known beforehand: p6 and p8 of
    // section 52.
    args.set("__page_path", Value("/docs/s52/p7.html"));
    const vpc::render::vexa_funcs::FuncNavIndicator indicator(engine);

    // The cached note as the cache builds it, and the same note with its HTML alone.
    vexa::Args fetch;
    fetch.set("path", Value(std::string(kNav)));
    const auto built = *vpc::render::vexa_funcs::fetch_post_detail(engine, fetch);
    // Takes over the detail of the built entry and leaves both navigation values empty, so the two
    // variants differ only in the kept links.
    auto html_only = std::make_shared<const vpc::render::doc_ir::CachedPostDetail>(
        vpc::render::doc_ir::CachedPostDetail::with_nav(built->detail, std::nullopt, std::nullopt));
    // Made from the arguments of the fetch above, so both variants go in under one key and use()
    // switches between them.
    const auto key = vpc::render::vexa_funcs::build_cache_key(*index->find_by_path(kNav), fetch, *engine);
    auto use = [&](std::shared_ptr<const vpc::render::doc_ir::CachedPostDetail> detail) {
        engine->post_detail_cache().insert(key, std::move(detail));
    };

    auto answer = [&] { return base::json::to_string(*indicator.call(args)); };
    use(built);
    const std::string cached_answer = answer();
    use(html_only);
    const std::string parsed_answer = answer();
    // Equal answers alone would also pass if both calls found nothing, so the two known neighbours
    // are looked for as well. Searching one answer is enough, since the equality test comes first.
    if (built->flat_nav_links()->size() != kLinks || cached_answer != parsed_answer ||
        cached_answer.find("/docs/s52/p6.html") == std::string::npos ||
        cached_answer.find("/docs/s52/p8.html") == std::string::npos) {
        std::fprintf(stderr, "cached and parsed links answered differently: %s / %s\n", cached_answer.c_str(),
                     parsed_answer.c_str());
        return 1;
    }

    std::size_t sink = 0;
    auto time_calls = [&](std::shared_ptr<const vpc::render::doc_ir::CachedPostDetail> detail) {
        // The entry is put in before the clock starts, so the insert is not part of the time per
        // call.
        use(std::move(detail));
        const auto t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) sink += indicator.call(args)->as_object().size();
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kCalls;
    };
    const std::uint64_t renders = engine->full_render_count();
    std::vector<double> cached_us, parsed_us, ratio;
    for (int round = 0; round < kRounds; ++round) {
        const bool cached_first = round % 2 == 0;
        const double a = time_calls(cached_first ? built : html_only);
        const double b = time_calls(cached_first ? html_only : built);
        const double cached = cached_first ? a : b;
        const double parsed = cached_first ? b : a;
        cached_us.push_back(cached);
        parsed_us.push_back(parsed);
        // Divided within the round, so a machine that is slow for a while weighs on both sides of
        // the same ratio.
        ratio.push_back(parsed / cached);
    }
    // Each answer is expected to have two members, so sink must reach 7 rounds * 2 variants * 200
    // calls * 2 = 5,600. A changed render count would mean that the timings include rendering the
    // note, not just finding the links.
    if (engine->full_render_count() != renders || sink != static_cast<std::size_t>(kRounds) * 2 * kCalls * 2) {
        std::fprintf(stderr, "a call rendered the note again or lost a neighbour\n");
        return 1;
    }
    std::printf("nav_indicator over a %d-link navigation note (%zu bytes of HTML):\n", kLinks, html.size());
    std::printf("  links kept in the cache: %.1f us per call\n", median(cached_us));
    std::printf("  HTML parsed every call:  %.1f us per call\n", median(parsed_us));
    std::printf("  median ratio parsed/cached: %.1f (goal >= 20)\n", median(ratio));
    return 0;
}

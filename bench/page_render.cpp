// Pages per second through the engine's page renderer (trailing-slash rule, resolution in an
// index of 10,000 posts, page context, template, asset injection, relative-link scan) for a
// listing page (50 of the 10,000 posts, fetched by the theme function `posts`) and for a post
// page, beside Jinja2 rendering equivalent templates (bench/page_render_jinja2.py) with the same
// context: the template variables the engine's page flow hands to its templates, captured from a
// render, and the same 50 posts, which Jinja2's `posts` hands out ready made (it queries nothing).
// The engine's `posts` answers a query once per index state and shares that answer afterwards;
// a listing page right after a one-note write is set beside a warm one. Rounds of both take turns; the median ratio is printed, and the
// two pages are checked to be the same once Jinja2's page has its assets injected by the same
// injection and the engine's escapes are written as Jinja2 writes them. The share of the
// injection and the relative-link scan in a page of the engine is printed too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "peer_json.hpp"
#include "peer_output.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/page_renderer.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/inject.hpp"
#include "vantle_publish_core/render/page.hpp"
#include "vantle_publish_core/render/vexa_funcs/listings.hpp"
#include "vexa/vexa.hpp"

namespace {

namespace vpc = vantle_publish_core;
using base::json::Value;
using vpc::page_renderer::PageRequest;

constexpr int kPosts = 10000;
constexpr std::uint64_t kPageSize = 50;
// With 50 posts to a page, page 3 starts at offset (3 - 1) * 50 = 100.
constexpr std::uint64_t kListingPage = 3;
const char* const kBench = "page_render";

// The listing template spells out its directory, page size and offset rule, so a change there has
// to be made in listing_args() and kPageSize too. The set is built once, and callers share it by
// reference.
const std::vector<std::pair<std::string, std::string>>& templates() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        {"base.html", R"(<!DOCTYPE html>
<html lang="{{ __lang }}">
<head><meta charset="utf-8"><title>{% block title %}{{ __config.title }}{% endblock title %}</title>
</head>
<body>
{% include "header.html" %}
<main>{% block content %}{% endblock content %}</main>
{% include "footer.html" %}
</body></html>
)"},
        {"header.html",
         R"(<header><a href="/">{{ __config.title | upper }}</a><nav>{% for item in __config.menu %}<a href="{{ item.url }}"{% if item.url == __page_url %} class="active"{% endif %}>{{ item.name }}</a>{% endfor %}</nav></header>)"},
        {"footer.html", R"(<footer>&copy; {{ __config.author | title }} - {{ __vantle_publish_version }}</footer>)"},
        {"macros.html", R"({% macro card(post) %}
<article>
<h2><a href="{{ post.url_path }}">{{ post.title | truncate(length=60) }}</a></h2>
<p class="meta">{{ post.meta.author | default(value="anon") }} - {{ post.tags | join(sep=", ") | lower }}</p>
<p>{{ post.summary | truncate(length=120) }}</p>
</article>
{% endmacro card %})"},
        {"posts/index.html", R"({% extends "base.html" %}
{% import "macros.html" as m %}
{% block title %}Posts, page {{ __qs.page }} | {{ super() }}{% endblock title %}
{% block content %}
{% set listing = posts(dir="/posts/", offset=(__qs.page - 1) * 50, limit=50) %}
<h1>{{ listing.total }} posts</h1>
{% for post in listing.items %}{{ m::card(post=post) }}{% endfor %}
{% endblock content %}
)"},
        {"post.html", R"({% extends "base.html" %}
{% block title %}{{ __post.title }} | {{ super() }}{% endblock title %}
{% block content %}
<nav class="crumbs">{% for c in __breadcrumbs %}<a href="{{ c.url }}"{% if c.is_last %} aria-current="page"{% endif %}>{{ c.title }}</a>{% if not c.is_last %} / {% endif %}{% endfor %}</nav>
<article>
<h1>{{ __post.title }}</h1>
<p class="meta">{{ __post.meta.author | default(value="anon") }} - {% for t in __post.tags %}<a href="/tags/">{{ t }}</a> {% endfor %}</p>
<p>{{ __post.summary }}</p>
</article>
{% endblock content %}
)"},
    };
    return all;
}

std::shared_ptr<vpc::memory_index::index::MemoryPostIndex> build_index() {
    vpc::memory_index::snapshot::IndexRebuildInput in;
    for (int i = 0; i < kPosts; ++i) {
        const std::string n = std::to_string(i);
        vpc::domain::PostItem p;
        p.dir = "/posts/";
        p.logical_path = "/posts/n" + n + ".md";
        // The literal is too large for a 32-bit int, so the sum is made in a wider type. The ids
        // run from 100000000000 to 100000009999, all of them 12 digits long.
        p.id = std::to_string(100000000000 + i);
        p.slug = "n" + n;
        // Even the shortest title has 68 characters, so truncate(length=60) in the card has work
        // to do for each post, and the angle brackets and the ampersand make the escaping count.
        // The summary likewise exceeds its limit of 120.
        p.title = "Post " + n + ": a <walk> through the garden of forking paths & other stories";
        p.summary = "Some bold words about entry " + n +
                    ", written with care and at some length so that cutting it short matters, as it does here and now, "
                    "at the end of it.";
        // An hour apart, so no two posts share a creation time and an order by time has no ties.
        p.created_at = 1700000000 + i * 3600;
        p.updated_at = p.created_at;
        p.tags = {"Garden", "Paths & Ways", "n" + std::to_string(i % 50)};
        // Posts whose number divides by 3 get no author, which sends the templates through their
        // default of "anon"; n5000, the post page measured below, does have one.
        if (i % 3 != 0) p.meta.emplace("author", "Author " + std::to_string(i % 5));
        in.posts.push_back(std::move(p));
    }
    // The posts name no template of their own, so this default is what leads a post page to
    // post.html.
    in.default_project_template = "post.html";
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    index->reset_posts(std::move(in));
    return index;
}

// The arguments of the listing page's `posts` call.
vexa::Args listing_args(std::uint64_t page) {
    vexa::Args args;
    args.set("dir", Value("/posts/"));
    // The maximum keeps page 0 from wrapping around in unsigned arithmetic: pages 0 and 1 both
    // give offset 0, page 3 gives 100.
    args.set("offset", Value((std::max<std::uint64_t>(page, 1) - 1) * kPageSize));
    args.set("limit", Value(kPageSize));
    return args;
}

// The form in which the engine is handed its templates. It only holds a shared pointer, so Site
// can exchange the whole template set with another set_tpls call, as captured_context() does.
struct Templates {
    std::shared_ptr<const vexa::Vexa> engine;
    base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const { return engine; }
};

vpc::config::ProjectConfig project_config() {
    vpc::config::ProjectConfig config;
    base::json::Array menu;
    for (const char* name : {"home", "posts", "about", "contact"})
        menu.push_back(Value::object({{"name", Value(name)}, {"url", Value(std::string("/") + name + "/")}}));
    config.config = base::json::Object{
        {"title", Value("Forking Paths")}, {"author", Value("jorge luis")}, {"menu", Value(std::move(menu))}};
    vpc::config::InjectItem css;
    css.url = "css/site.css";
    vpc::config::InjectItem js;
    js.url = "js/posts.js";
    // Only the script is bound to a path pattern; the style sheet leaves match_path unset. The
    // injection thus has one item of each sort to decide on for both measured pages.
    js.match_path = "/posts/**";
    config.inject_css = std::vector<vpc::config::InjectItem>{css};
    config.inject_js = std::vector<vpc::config::InjectItem>{js};
    return config;
}

// Members are initialised in the order they are declared, and engine is made from index, so index
// has to stay above it. The constructor body then relies on both.
struct Site {
    std::shared_ptr<vpc::memory_index::index::MemoryPostIndex> index = build_index();
    std::shared_ptr<vpc::engine::PublishEngine> engine =
        std::make_shared<vpc::engine::PublishEngine>(index, nullptr, std::make_shared<const vpc::site::SiteConfig>());
    std::shared_ptr<const vexa::Vexa> pages;

    Site() {
        // Filled through the mutable pointer first, then kept as const in pages. The `posts`
        // function needs the engine, which is why the templates are set up after it and handed to
        // it last.
        auto te = std::make_shared<vexa::Vexa>();
        if (auto added = te->add_raw_templates(templates()); !added)
            bench_support::die(kBench, added.error().display_chain());
        te->register_function("posts", std::make_shared<const vpc::render::vexa_funcs::FuncPosts>(engine));
        pages = te;
        engine->set_tpls(Templates{pages});
        engine->set_project_config(project_config());
        // render() dereferences the engine's page renderer, so this has to have run before the
        // first page is asked for.
        vpc::page_renderer::attach_default_page_renderer(engine);
    }

    // The listing page's `posts` answer, as the page's template gets it.
    Value listing(std::uint64_t page) const {
        auto answer = vpc::render::vexa_funcs::FuncPosts(engine).call_shared(listing_args(page));
        if (!answer) bench_support::die(kBench, answer.error().display_chain());
        // The first star opens the result, the second the shared answer, whose value is copied out
        // for the caller to keep.
        return **answer;
    }

    vpc::page_renderer::PageResult render(const PageRequest& request) const {
        return vpc::page_renderer::render_page_blocking(*engine->page_renderer(), request);
    }

    // The template variables of the page flow for this page: the page's templates replaced by
    // one that writes out what every template function receives.
    Value captured_context(const PageRequest& request, const std::string& template_name) {
        // The only template here bears the name of the page's real one, so the page flow finds it
        // by its usual route. `safe` keeps the quotes of the JSON from being escaped, which the
        // parse below depends on.
        auto capture = std::make_shared<vexa::Vexa>();
        auto added = capture->add_raw_templates(
            std::vector<std::pair<std::string, std::string>>{{template_name, "{{ hidden() | safe }}"}});
        if (!added) bench_support::die(kBench, added.error().display_chain());
        // The template calls this without arguments, so whatever arrives was added on the way.
        // Names that start with two underscores are the page variables used by the templates;
        // other names are dropped. The object goes back as JSON text, not as an object.
        capture->register_function("hidden", [](const vexa::Args& args) -> vexa::Result<Value> {
            base::json::Object hidden;
            args.for_each([&](std::string_view name, const Value& value) {
                if (name.starts_with("__")) hidden.emplace(std::string(name), value);
            });
            return Value(Value(std::move(hidden)).dump());
        });
        engine->set_tpls(Templates{capture});
        auto page = render(request);
        // The real templates go back in before the result is looked at, so a failed capture does
        // not leave the engine with the capturing ones.
        engine->set_tpls(Templates{pages});
        if (!page) bench_support::die(kBench, page.error().display_chain());
        auto parsed = base::json::parse(page->body);
        // Anything added to the body around the JSON would make the parse fail and end up here.
        if (!parsed) bench_support::die(kBench, "captured context is not JSON: " + page->body);
        return std::move(*parsed);
    }
};

// Built on first use and shared by the registered benchmarks and the comparison in main(), so the
// 10,000 posts are indexed once per process. Writes made through it are seen by whatever runs
// later.
Site& site() {
    static Site s;
    return s;
}

struct Kind {
    std::string name;
    PageRequest request;
    std::string template_name;
};

// The registered benchmarks pick an entry by its position, so the order matters. The page number
// is passed as a JSON number because the listing template calculates with it, and the post's
// address is asked from the index so that it follows the index's own URL rule.
std::vector<Kind> kinds() {
    return {
        {"listing", {"/posts/", std::nullopt, {{"page", Value(kListingPage)}}}, "posts/index.html"},
        {"post", {*site().index->get_post_url("/posts/n5000.md"), std::nullopt, {}}, "post.html"},
    };
}

void BM_page(benchmark::State& state, std::size_t which) {
    // Calling kinds() here builds the site if nothing has done so yet, which keeps the indexing
    // outside the timed loop.
    const Kind kind = kinds()[which];
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto page = site().render(kind.request);
        if (!page) {
            // A failed page ends the run with its error chain; without the return the loop would
            // go on to read the body of a missing page.
            state.SkipWithError(page.error().display_chain().c_str());
            return;
        }
        bytes = page->body.size();
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}
// The number is the position in kinds(): 0 is the listing, 1 the post page.
BENCHMARK_CAPTURE(BM_page, listing, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_page, post, 1)->Unit(benchmark::kMicrosecond);

// Pages per second of the engine over about `seconds`.
double engine_rate(const PageRequest& request, double seconds) {
    using clock = std::chrono::steady_clock;
    std::size_t count = 0;
    const auto start = clock::now();
    while (std::chrono::duration<double>(clock::now() - start).count() < seconds) {
        auto page = site().render(request);
        benchmark::DoNotOptimize(page);
        ++count;
    }
    // The clock is read again after the last page, so its overrun counts: 2,000 pages that end at
    // 1.004 s give 1,992 pages per second, not 2,000.
    return static_cast<double>(count) / std::chrono::duration<double>(clock::now() - start).count();
}

// Seconds per run of `fn`.
template <class F>
double seconds_per_run(F&& fn) {
    using clock = std::chrono::steady_clock;
    // The result is a plain mean over these runs, without a warm-up; callers that need steadier
    // numbers repeat the measurement and take a median.
    constexpr int runs = 500;
    const auto start = clock::now();
    for (int i = 0; i < runs; ++i) fn();
    return std::chrono::duration<double>(clock::now() - start).count() / runs;
}

// Seconds per page of the injection and the relative-link scan, on the finished page.
double checks_per_page(const std::string& html, const std::string& page_path) {
    // Both steps get the same input on each run, and the scan works on what the injection
    // returned. The hits are kept alive so that the scan cannot be optimised away.
    return seconds_per_run([&] {
        auto injected = vpc::render::inject::inject_assets_process(*site().engine, html, page_path);
        auto hits = vpc::render::page::find_relative_links(*injected);
        benchmark::DoNotOptimize(hits);
    });
}

// The zero rate is the sign for "no usable answer" that main() tests, so it has to stay the
// default.
struct Peer {
    double rate = 0;
    std::string page;
};

// One round of the Jinja2 script; a rate of 0 when Python or Jinja2 is missing.
Peer jinja2_round(const std::filesystem::path& data, const std::string& kind, double seconds) {
    // The script is given this path as its last argument and leaves its page there, while its rate
    // comes back as JSON.
    const auto out = std::filesystem::temp_directory_path() / ("page_render_bench_" + kind + ".html");
    const auto script = std::filesystem::path(QUILLO_BENCH_DIR) / "page_render_jinja2.py";
    auto answer =
        bench_support::peer_json({"python3", script.string(), data.string(), std::to_string(seconds), out.string()});
    Peer peer;
    // Returns before the page is read, with the rate still 0. An object without a numeric
    // "pages_per_second" also leaves the rate at 0, but the page is then read all the same.
    if (!answer || !answer->is_object()) return peer;
    const auto& object = answer->as_object();
    if (auto rate = object.find("pages_per_second"); rate != object.end() && rate->second.is_number())
        peer.rate = rate->second.as_f64();
    std::ifstream page(out);
    std::stringstream text;
    text << page.rdbuf();
    peer.page = text.str();
    // Removed after reading, so a later round cannot pick up the page of an earlier one.
    std::filesystem::remove(out);
    return peer;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement is not itself searched again.
    // Turning "&quot;" at byte 10 into "&#34;" resumes at byte 15. `from` must not be empty, since
    // an empty string is found at any position.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The engine's page with its escapes written as Jinja2 writes them.
std::string with_jinja2_escapes(std::string page) {
    // Jinja2 leaves a slash as it is and writes both quotes as decimal references. Only the
    // notation changes here: a character that one side escapes wrongly still shows up as a
    // difference.
    page = replace_all(std::move(page), "&#x2F;", "/");
    page = replace_all(std::move(page), "&quot;", "&#34;");
    return replace_all(std::move(page), "&#x27;", "&#39;");
}

// Averages the two middle values when their number is even; 7 rounds give the fourth smallest. The
// vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report_difference(const std::string& ours, const std::string& theirs) {
    // With both ends given, mismatch stops at the end of the shorter page, so `at` is that page's
    // length when it is a prefix of the other. `from` therefore lies within both strings and
    // substr accepts it. A difference at byte 100 prints bytes 60 to 179 of each.
    const std::size_t at = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end()).first - ours.begin();
    const std::size_t from = at < 40 ? 0 : at - 40;
    std::printf("  pages DIFFER at byte %zu:\n    engine: %s\n    jinja2: %s\n", at, ours.substr(from, 120).c_str(),
                theirs.substr(from, 120).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The registered benchmarks run first and take their own flags out of argv; the comparison
    // with Jinja2 follows in the same process, on the same site.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    constexpr int rounds = 7;
    constexpr double seconds = 1.0;
    for (const Kind& kind : kinds()) {
        // Rendered with the real templates before the capture swaps them. This body is the one
        // compared with Jinja2's page and the one the injection and the scan are timed on.
        auto sample = site().render(kind.request);
        if (!sample) bench_support::die(kBench, kind.name + ": " + sample.error().display_chain());
        base::json::Object data{{"template", Value(kind.template_name)},
                                {"context", site().captured_context(kind.request, kind.template_name)},
                                {"listing", site().listing(kListingPage)}};
        const auto data_path = std::filesystem::temp_directory_path() / ("page_render_bench_" + kind.name + ".json");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script opens it.
        std::ofstream(data_path) << Value(std::move(data)).dump();

        std::printf("%s page (%zu bytes):\n", kind.name.c_str(), sample->body.size());
        std::vector<double> ratios;
        std::string peer_page;
        std::vector<double> ours_rates;
        for (int round = 0; round < rounds; ++round) {
            // Who goes first alternates, so that neither side always runs on the other's leftovers.
            double ours = 0;
            Peer theirs;
            if (round % 2 == 0) {
                ours = engine_rate(kind.request, seconds);
                theirs = jinja2_round(data_path, kind.name, seconds);
            } else {
                theirs = jinja2_round(data_path, kind.name, seconds);
                ours = engine_rate(kind.request, seconds);
            }
            // No peer is not an error: the engine's own rate is printed and the program ends with
            // 0, without going on to the next kind of page.
            if (theirs.rate <= 0) {
                std::printf(
                    "  engine pages/s: %.0f\n  jinja2: not available (bash scripts/setup.sh --bench installs "
                    "python3-jinja2)\n",
                    ours);
                return 0;
            }
            // Overwritten in each round, so the page compared below is the last one Jinja2 made.
            peer_page = std::move(theirs.page);
            ours_rates.push_back(ours);
            ratios.push_back(ours / theirs.rate);
            std::printf("  round %d: engine %.0f pages/s, jinja2 %.0f pages/s, ratio %.2f\n", round + 1, ours,
                        theirs.rate, ours / theirs.rate);
        }
        std::filesystem::remove(data_path);
        const double ours_median = median(ours_rates);

        // The injection is given a file path, not a folder address: "/posts/" becomes
        // "/posts/index.html", while the post's address is used as it is.
        const std::string full_path =
            kind.request.path.ends_with('/') ? kind.request.path + "index.html" : kind.request.path;
        auto peer_injected = vpc::render::inject::inject_assets_process(*site().engine, peer_page, full_path);
        const std::string ours_mapped = with_jinja2_escapes(sample->body);
        // If the injection into Jinja2's page failed, the first test is false and the error chain
        // is printed in the place of that page.
        if (peer_injected && ours_mapped == *peer_injected) {
            std::printf("  pages: the same once Jinja2's page has its assets injected and the escapes are mapped\n");
        } else {
            report_difference(ours_mapped, peer_injected ? *peer_injected : peer_injected.error().display_chain());
        }
        // Seconds per page times pages per second is a share of the page: 0.0001 s at 2,000
        // pages/s gives 0.2, printed as 20%.
        const double share = checks_per_page(sample->body, full_path) * ours_median;
        std::printf("  injection and relative-link scan: %.1f%% of an engine page\n", share * 100);
        if (kind.name == "listing") {
            const vpc::render::vexa_funcs::FuncPosts posts(site().engine);
            const vexa::Args args = listing_args(kListingPage);
            // The arguments stay the same over all runs, so this is mostly the cost of handing out
            // an answer that has already been made.
            const double query = seconds_per_run([&] { benchmark::DoNotOptimize(posts.call_shared(args)); });
            std::printf("  posts() answering the 50 posts: %.1f%% of an engine page\n", query * ours_median * 100);
            // A one-note write publishes a new snapshot that carries the listings forward, patched for
            // that note; a listing page right after it is set beside a warm one, and beside one whose
            // listings are made afresh (as after a full rebuild of the index).
            const vpc::domain::PostItem written_post = *site().index->find_by_path("/posts/n4999.md");
            int version = 0;
            const auto one_note_write = [&] {
                vpc::domain::PostItem changed = written_post;
                // The version gives each write another summary and a later update time, so no
                // write repeats the one before it.
                changed.summary = "Written again, version " + std::to_string(++version) + ".";
                changed.updated_at += version;
                site().index->upsert_post(std::move(changed), {});
            };
            // Changes no post; it only makes the index go through a mutation, so the next listing
            // page pays for making its listings again.
            const auto afresh = [] { site().index->mutate([](vpc::memory_index::snapshot::IndexSnapshot&) {}); };
            const auto page = [&] { benchmark::DoNotOptimize(site().render(kind.request)); };
            std::vector<double> after_write, after_afresh;
            for (int round = 0; round < rounds; ++round) {
                // Measured first in the round, when the last thing done to the index has already
                // been followed by a rendered page.
                const double warm = seconds_per_run(page);
                const double write = seconds_per_run(one_note_write);
                const double written_page = seconds_per_run([&] {
                    one_note_write();
                    page();
                });
                const double made = seconds_per_run(afresh);
                const double afresh_page = seconds_per_run([&] {
                    afresh();
                    page();
                });
                // A write and its page are timed together, so the cost of the write alone is taken
                // off. With 100 us for a warm page, 50 us for a write and 210 us for both, the
                // result is (210 - 50) / 100 = 1.6.
                after_write.push_back((written_page - write) / warm);
                after_afresh.push_back((afresh_page - made) / warm);
            }
            std::printf("  listing page right after a one-note write: %.2f times a warm listing page (goal <= 2)\n",
                        median(after_write));
            std::printf("  listing page after its listings are made afresh: %.2f times a warm listing page\n",
                        median(after_afresh));
        }
        std::printf("  median ratio (engine / jinja2) over %d interleaved rounds: %.2f\n", rounds, median(ratios));
    }
    return 0;
}

// Template rendering: a page that extends a layout, includes a header and a footer and calls a
// macro for each of 100 posts, with filters and autoescaping. Beside the Google Benchmark
// figures it compares with Jinja2 rendering the same page with the same data (through
// bench/vexa_render_jinja2.py): in each round the two take turns in short slices, the median
// ratio and the range of the rounds are printed, and the two pages are checked to be the same
// once the escapes that differ are mapped (the engine writes / as &#x2F;, " as &quot; and ' as
// &#x27;; Jinja2 leaves / and writes &#34; and &#39;).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "run_conditions.hpp"
#include "vexa/vexa.hpp"

namespace {

using base::json::Value;

// The first of each pair is the name that the extends, include and import tags use, so renaming
// one means changing those tags too. The macro gets show_summary only up to loop.index 50, so half
// of the 100 cards take the shorter branch.
const std::vector<std::pair<std::string, std::string>>& templates() {
    static const std::vector<std::pair<std::string, std::string>> all = {
        {"base.html", R"(<!DOCTYPE html>
<html lang="{{ lang | default(value="en") }}">
<head><meta charset="utf-8"><title>{% block title %}{{ site.title }}{% endblock title %}</title>
{% for css in site.styles %}<link rel="stylesheet" href="{{ css }}">
{% endfor %}</head>
<body>
{% include "header.html" %}
<main>{% block content %}{% endblock content %}</main>
{% include "footer.html" %}
</body></html>
)"},
        {"header.html",
         R"(<header><a href="/">{{ site.title | upper }}</a><nav>{% for item in site.menu %}<a href="{{ item.url }}"{% if item.url == page.url %} class="active"{% endif %}>{{ item.name }}</a>{% endfor %}</nav></header>)"},
        {"footer.html",
         R"(<footer>&copy; {{ site.year }} {{ site.author | title }} - {{ posts | length }} posts</footer>)"},
        {"macros.html", R"({% macro card(post, show_summary=true) %}
<article class="card{% if post.featured %} featured{% endif %}">
<h2><a href="{{ post.url }}">{{ post.title | truncate(length=60) }}</a></h2>
<p class="meta">{{ post.author | default(value="anon") }} - {{ post.tags | join(sep=", ") | lower }} - {{ post.words }} words</p>
{% if show_summary %}<p>{{ post.summary | striptags | truncate(length=120) }}</p>{% endif %}
</article>
{% endmacro card %})"},
        {"page.html", R"({% extends "base.html" %}
{% import "macros.html" as m %}
{% block title %}{{ page.title }} | {{ super() }}{% endblock title %}
{% block content %}
<h1>{{ page.title }}</h1>
{% for post in posts %}{{ m::card(post=post, show_summary=loop.index <= 50) }}{% endfor %}
{% endblock content %}
)"},
    };
    return all;
}

// Has no random or time-dependent part, so the engine's context and the JSON written for Jinja2
// hold the same data although each is built by its own call.
Value page_data() {
    base::json::Array posts;
    for (int i = 0; i < 100; ++i) {
        auto n = std::to_string(i);
        // Titles carry <, > and & to give autoescaping work, and at 68 characters or more they
        // exceed the macro's limit of 60. Posts 0, 7, 14 and so on up to 98 are featured, 15 in
        // total.
        base::json::Object post{
            {"title", Value("Post " + n + ": a <walk> through the garden of forking paths & other stories")},
            {"url", Value("/posts/" + n + "/")},
            {"summary", Value("<p>Some <b>bold</b> words about entry " + n +
                              ", written with care and at some length so that cutting it short matters.</p>")},
            {"tags", Value::array({"Garden", "Paths & Ways", "n" + n})},
            {"words", Value(1000 + i * 37)},
            {"featured", Value(i % 7 == 0)},
        };
        // Posts 0, 3, 6 and so on have no author, which sends the macro to its default "anon". The
        // others cycle through five names: post 4 has "Author 4" and post 5 "Author 0".
        if (i % 3 != 0) post.emplace("author", Value("Author " + std::to_string(i % 5)));
        posts.emplace_back(std::move(post));
    }
    base::json::Array menu;
    // The url of "posts" equals the page's own url, so exactly one menu entry is marked active.
    for (const char* name : {"home", "posts", "about", "contact"}) {
        menu.push_back(Value::object({{"name", Value(name)}, {"url", Value(std::string("/") + name + "/")}}));
    }
    // These keys are the variables the templates see. There is no lang among them, so the layout
    // falls back to "en".
    return Value::object({
        {"site", Value::object({{"title", Value("Forking Paths")},
                                {"styles", Value::array({"/main.css", "/print.css"})},
                                {"menu", Value(std::move(menu))},
                                {"year", Value(2026)},
                                {"author", Value("jorge luis")}})},
        {"page", Value::object({{"title", Value("All posts")}, {"url", Value("/posts/")}})},
        {"posts", Value(std::move(posts))},
    });
}

// Holds what is prepared once, so that parsing the templates and converting the data stay out of
// the render times.
struct Fixture {
    vexa::Vexa engine;
    vexa::Context context;

    Fixture() {
        // The templates refer to each other and are added in one call. A failure is only printed
        // here; main finds out when its sample render fails.
        auto added = engine.add_raw_templates(templates());
        if (!added) std::fprintf(stderr, "template error: %s\n", added.error().display_chain().c_str());
        context = std::move(*vexa::Context::from_value(page_data()));
    }
};

// Built on first use and shared by the benchmark, the slices and the sample page in main.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_vexa_render_page(benchmark::State& state) {
    // Fetched before the loop so that building the fixture is not timed.
    auto& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = f.engine.render("page.html", f.context);
        if (!out) {
            state.SkipWithError(out.error().display_chain().c_str());
            return;
        }
        bytes = out->size();
        benchmark::DoNotOptimize(out);
    }
    // One item is one render, so the reported items per second are pages per second.
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_vexa_render_page)->Unit(benchmark::kMicrosecond);

// Renders done in one slice of about `seconds`, and the seconds they took.
struct Slice {
    double renders = 0;
    double seconds = 0;
};

// The clock is checked between renders, so a slice may overrun by up to one render. The time
// really taken is measured after the loop, which keeps the rate right: 0.2 s asked may be 0.201 s
// used.
Slice vexa_slice(double seconds) {
    auto& f = fixture();
    using clock = std::chrono::steady_clock;
    Slice slice;
    auto start = clock::now();
    while (std::chrono::duration<double>(clock::now() - start).count() < seconds) {
        auto out = f.engine.render("page.html", f.context);
        benchmark::DoNotOptimize(out);
        ++slice.renders;
    }
    slice.seconds = std::chrono::duration<double>(clock::now() - start).count();
    return slice;
}

// The Jinja2 script on the same data, started once and asked for one slice at a time, so that
// both sides take short turns and a burst of load on the machine falls on both alike.
class Jinja2 {
public:
    // Writes the data, starts the script with a pipe in each direction and waits for its first
    // line. When a step fails, ready_ stays false and the destructor still cleans up what was
    // opened.
    Jinja2() {
        auto dir = std::filesystem::temp_directory_path();
        data_path_ = dir / "vexa_render_bench_data.json";
        page_path_ = dir / "vexa_render_bench_jinja2.html";
        {
            // The inner scope closes the file, so the script finds it complete when it starts.
            std::ofstream data(data_path_);
            data << page_data().dump();
        }
        const std::string script = (std::filesystem::path(QUILLO_BENCH_DIR) / "vexa_render_jinja2.py").string();
        // In each pair, index 0 is the reading end and index 1 the writing end: we write to
        // to_child[1] and read from from_child[0].
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0) return;
        if (::pipe(from_child) != 0) {
            ::close(to_child[0]);
            ::close(to_child[1]);
            // to_, from_ and pid_ still have their initial values here, so the destructor has
            // nothing to close or wait for.
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            // The child's standard input and output are copies by now. Left open, its own
            // to_child[1] would keep it from ever seeing the end of its input. If python3 cannot
            // be started, the child exits and its end of the pipe closes, so the parent's read
            // fails instead of hanging.
            for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
            ::execlp("python3", "python3", script.c_str(), data_path_.c_str(), page_path_.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_ = ::fdopen(to_child[1], "w");
        from_ = ::fdopen(from_child[0], "r");
        char line[64] = {};
        // Blocks until the script reports or ends. The streams are tested first because fgets must
        // not get a null one.
        ready_ = pid_ > 0 && to_ != nullptr && from_ != nullptr && std::fgets(line, sizeof line, from_) != nullptr &&
                 std::string_view(line).starts_with("ready");
    }
    // The object owns a process, two streams and two files; a copy would close and remove them a
    // second time.
    Jinja2(const Jinja2&) = delete;
    Jinja2& operator=(const Jinja2&) = delete;
    ~Jinja2() {
        // The end of its input ends the script.
        if (to_ != nullptr) std::fclose(to_);
        if (from_ != nullptr) std::fclose(from_);
        // Must follow the closing of to_, or this would wait for a script that is itself waiting
        // for input. The files are removed once the script has ended.
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        std::filesystem::remove(data_path_);
        std::filesystem::remove(page_path_);
    }

    // False when Python or Jinja2 is missing.
    bool ready() const { return ready_; }

    // Sends one line with the length, such as "0.200000", and waits for one line with the renders
    // and seconds. Needs ready() to be true, since the streams may be null otherwise.
    Slice slice(double seconds) {
        Slice slice;
        std::fprintf(to_, "%f\n", seconds);
        // A stream on a pipe is buffered, so without the flush the request would stay here and
        // both sides would wait for each other.
        std::fflush(to_);
        char line[128] = {};
        // A missing or malformed answer does not stop the round; it clears ready_, which main
        // tests after the slices.
        if (std::fgets(line, sizeof line, from_) == nullptr ||
            std::sscanf(line, "renders=%lf seconds=%lf", &slice.renders, &slice.seconds) != 2)
            ready_ = false;
        return slice;
    }

    // The page the script rendered.
    std::string page() const {
        // A file that cannot be opened gives an empty page. Call this while the object lives, as
        // the destructor removes the file.
        std::ifstream page(page_path_);
        std::stringstream text;
        text << page.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path data_path_, page_path_;
    // Stays -1 until fork is called; only a value above 0 is a child to wait for.
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
    bool ready_ = false;
};

// The search goes on behind the inserted text, so a replacement containing the searched text is
// not replaced again. The searched text must not be empty, because that is found at every
// position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The engine's page with its escapes written as Jinja2 writes them.
std::string with_jinja2_escapes(std::string page) {
    // Turns "&#x2F;posts&#x2F;" into "/posts/". No replacement produces text that a later one
    // looks for, so the order is free.
    page = replace_all(std::move(page), "&#x2F;", "/");
    page = replace_all(std::move(page), "&quot;", "&#34;");
    return replace_all(std::move(page), "&#x27;", "&#39;");
}

// An even count gives the mean of the two middle values: 1, 2, 3, 4 gives 2.5. There must be at
// least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Rendered before the comparison starts, both to stop early on a broken template and to have
    // our page for the check at the end.
    auto sample = fixture().engine.render("page.html", fixture().context);
    if (!sample) {
        std::printf("vexa failed: %s\n", sample.error().display_chain().c_str());
        return 1;
    }
    bench_support::print_run_conditions();
    Jinja2 jinja2;
    // A machine without Jinja2 is no failure: the benchmark figures are already printed, so the
    // exit code is 0.
    if (!jinja2.ready()) {
        std::printf("jinja2: not available (bash scripts/setup.sh --bench installs python3-jinja2)\n");
        return 0;
    }
    // Each round is made of short slices in which the two sides take turns.
    constexpr int rounds = 15;
    // 15 rounds of 5 slices for two sides at 0.2 s each take about 30 seconds.
    constexpr int slices = 5;
    constexpr double seconds = 0.2;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        Slice ours, theirs;
        for (int i = 0; i < slices; ++i) {
            // Who goes first alternates, so that neither side always runs on the other's leftovers.
            const bool ours_first = (round + i) % 2 == 0;
            // Round 0 starts its slices with ours, theirs, ours, theirs, ours, and round 1 the
            // other way round. With five slices one side leads three times in a round, and the
            // next round evens that out.
            Slice a = ours_first ? vexa_slice(seconds) : jinja2.slice(seconds);
            Slice b = ours_first ? jinja2.slice(seconds) : vexa_slice(seconds);
            // a and b are in order of time; these two names put the results back to their sides.
            const Slice& o = ours_first ? a : b;
            const Slice& t = ours_first ? b : a;
            ours.renders += o.renders;
            ours.seconds += o.seconds;
            theirs.renders += t.renders;
            theirs.seconds += t.seconds;
        }
        // Checked before the division below, which needs a rate above zero from Jinja2.
        if (!jinja2.ready() || theirs.renders == 0) {
            std::printf("jinja2 stopped answering\n");
            return 1;
        }
        // Total renders over total time, so longer slices weigh more than in a mean of rates. 700
        // renders against 350 in one second each give a ratio of 2.00; here above 1 means the
        // engine is faster.
        const double ours_rate = ours.renders / ours.seconds, theirs_rate = theirs.renders / theirs.seconds;
        ratios.push_back(ours_rate / theirs_rate);
        std::printf("round %d: vexa %.0f renders/s, jinja2 %.0f renders/s, ratio %.2f\n", round + 1, ours_rate,
                    theirs_rate, ours_rate / theirs_rate);
    }
    const std::string peer_page = jinja2.page();
    std::string mapped = with_jinja2_escapes(*sample);
    std::printf("vexa output: %zu bytes (%zu with Jinja2's escapes), jinja2 output: %zu bytes\n", sample->size(),
                mapped.size(), peer_page.size());
    if (mapped == peer_page) {
        std::printf("outputs: the same once &#x2F;, &quot; and &#x27; are mapped to Jinja2's escapes\n");
    } else {
        // Stops at the end of the shorter page if that far they agree, so a page that is cut short
        // is reported at its own length.
        std::size_t at =
            std::mismatch(mapped.begin(), mapped.end(), peer_page.begin(), peer_page.end()).first - mapped.begin();
        // Shows up to 40 bytes of context before the difference, without going below the start: a
        // difference at byte 100 prints 120 bytes from byte 60.
        std::size_t from = at < 40 ? 0 : at - 40;
        std::printf("outputs DIFFER at byte %zu:\n  vexa:   %s\n  jinja2: %s\n", at, mapped.substr(from, 120).c_str(),
                    peer_page.substr(from, 120).c_str());
    }
    // The lowest and highest round stand beside the median to show how steady the machine was.
    std::printf("median ratio (vexa / jinja2) over %d interleaved rounds: %.2f (rounds %.2f-%.2f)\n", rounds,
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}

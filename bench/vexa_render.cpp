// Template rendering: a page that extends a layout, includes a header and a footer and calls a
// macro for each of 100 posts, with filters and autoescaping. Beside the Google Benchmark
// figures it prints the rate of Jinja2 rendering the same page with the same data (through
// bench/vexa_render_jinja2.py) and the ratio of the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace {

using base::json::Value;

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
        {"footer.html", R"(<footer>&copy; {{ site.year }} {{ site.author | title }} - {{ posts | length }} posts</footer>)"},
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

Value page_data() {
    base::json::Array posts;
    for (int i = 0; i < 100; ++i) {
        auto n = std::to_string(i);
        base::json::Object post{
            {"title", Value("Post " + n + ": a <walk> through the garden of forking paths & other stories")},
            {"url", Value("/posts/" + n + "/")},
            {"summary", Value("<p>Some <b>bold</b> words about entry " + n +
                              ", written with care &amp; at some length so that cutting it short matters.</p>")},
            {"tags", Value::array({"Garden", "Paths & Ways", "n" + n})},
            {"words", Value(1000 + i * 37)},
            {"featured", Value(i % 7 == 0)},
        };
        if (i % 3 != 0) post.emplace("author", Value("Author " + std::to_string(i % 5)));
        posts.emplace_back(std::move(post));
    }
    base::json::Array menu;
    for (const char* name : {"home", "posts", "about", "contact"}) {
        menu.push_back(Value::object({{"name", Value(name)}, {"url", Value(std::string("/") + name + "/")}}));
    }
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

struct Fixture {
    vexa::Vexa engine;
    vexa::Context context;

    Fixture() {
        auto added = engine.add_raw_templates(templates());
        if (!added) std::fprintf(stderr, "template error: %s\n", added.error().display_chain().c_str());
        context = std::move(*vexa::Context::from_value(page_data()));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_vexa_render_page(benchmark::State& state) {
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
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_vexa_render_page)->Unit(benchmark::kMicrosecond);

// Renders per second of this engine over about `seconds`.
double vexa_rate(double seconds) {
    auto& f = fixture();
    using clock = std::chrono::steady_clock;
    std::size_t count = 0;
    auto start = clock::now();
    while (std::chrono::duration<double>(clock::now() - start).count() < seconds) {
        auto out = f.engine.render("page.html", f.context);
        benchmark::DoNotOptimize(out);
        ++count;
    }
    return static_cast<double>(count) / std::chrono::duration<double>(clock::now() - start).count();
}

// Runs the Jinja2 script on the same data; 0 when Python or Jinja2 is missing.
double jinja2_rate(double seconds) {
    auto data_path = std::filesystem::temp_directory_path() / "vexa_render_bench_data.json";
    {
        std::ofstream data(data_path);
        data << page_data().dump();
    }
    auto script = std::filesystem::path(__FILE__).parent_path() / "vexa_render_jinja2.py";
    std::string command = "python3 '" + script.string() + "' '" + data_path.string() + "' " + std::to_string(seconds);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[256] = {};
    double rate = 0;
    unsigned long bytes = 0;
    if (std::fgets(line, sizeof line, pipe) != nullptr) std::sscanf(line, "renders_per_second=%lf bytes=%lu", &rate, &bytes);
    ::pclose(pipe);
    std::filesystem::remove(data_path);
    if (rate > 0) std::printf("jinja2 output: %lu bytes\n", bytes);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto sample = fixture().engine.render("page.html", fixture().context);
    std::printf("vexa output: %zu bytes\n", sample ? sample->size() : 0);
    double ours = vexa_rate(2.0);
    double theirs = jinja2_rate(2.0);
    std::printf("vexa renders/s:   %.0f\n", ours);
    if (theirs > 0) {
        std::printf("jinja2 renders/s: %.0f\n", theirs);
        std::printf("ratio (vexa / jinja2): %.2f\n", ours / theirs);
    } else {
        std::printf("jinja2: not available (bash scripts/setup.sh --bench installs python3-jinja2)\n");
    }
    return 0;
}

// Template parsing: a generated theme (layout, pages, partials, macros) of about 200 KB, and
// nested function calls, which must parse in time linear in their depth.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vexa/parser/grammar.hpp"
#include "vexa/parser/parser.hpp"
#include "vexa/parser/whitespace.hpp"

namespace {

std::string layout() {
    return R"({# Site layout #}
<!DOCTYPE html>
<html lang="{{ config.language | default(value="en") }}">
<head>
  <meta charset="utf-8">
  <title>{% block title %}{{ config.title }}{% endblock title %}</title>
  {%- for style in config.styles %}
  <link rel="stylesheet" href="{{ get_url(path=style, cachebust=true) }}">
  {%- endfor %}
  {% block head %}{% endblock %}
</head>
<body class="{% if page.extra.dark or config.extra.dark_mode %}dark{% else %}light{% endif %}">
  {% include "partials/header.html" %}
  <main>{% block content %}{% endblock content %}</main>
  {% include ["partials/footer.html", "partials/footer-default.html"] optional %}
</body>
</html>
)";
}

std::string macros() {
    return R"({% macro post_card(post, show_summary=true, class="card") %}
<article class="{{ class }}">
  <h2><a href="{{ post.permalink | safe }}">{{ post.title | default(value="Untitled") | truncate(length=80) }}</a></h2>
  {% if show_summary and post.summary %}<p>{{ post.summary | striptags | truncate(length=200) }}</p>{% endif %}
  <time datetime="{{ post.date | date(format="%Y-%m-%d") }}">{{ post.date | date(format="%e %B %Y") }}</time>
  {%- if post.taxonomies.tags %}
  <ul class="tags">{% for tag in post.taxonomies.tags | sort %}<li>{{ tag | lower }}</li>{% endfor %}</ul>
  {%- endif %}
</article>
{% endmacro post_card %}
{% macro pagination(paginator) %}
<nav>{% if paginator.previous %}<a href="{{ paginator.previous }}">&laquo;</a>{% endif %}
{{ paginator.current_index }} / {{ paginator.number_pagers }}
{% if paginator.next %}<a href="{{ paginator.next }}">&raquo;</a>{% endif %}</nav>
{% endmacro %}
)";
}

std::string page(int n) {
    const std::string i = std::to_string(n);
    return R"({% extends "layout.html" %}
{% import "macros.html" as m %}
{% block title %})" + i + R"( · {{ section.title ~ " | " ~ config.title }}{% endblock title %}
{% block head %}{{ super() }}<meta name="description" content="{{ section.description | default(value=config.description) | escape }}">{% endblock %}
{% block content %}
{% set posts = section.pages | filter(attribute="draft", value=false) | sort(attribute="date") | reverse %}
{% set_global shown = 0 %}
<h1>{{ section.title | upper }}</h1>
{% for post in posts %}
  {% if loop.index > 10 and not config.extra.show_all %}{% break %}{% endif %}
  {{ m::post_card(post, show_summary=loop.first or post.extra.featured, class="card card-)" + i + R"(") }}
  {% set_global shown = shown + 1 %}
{% else %}
  <p>{{ trans(key="no_posts", lang=lang) }}</p>
{% endfor %}
{% if shown >= 10 %}{{ m::pagination(paginator) }}{% endif %}
{% for year, items in posts | group_by(attribute="year") %}
  <h2>{{ year }}</h2>
  <ul>{% for item in items %}<li class="{% if item.path == current_path %}active{% endif %}"><a href="{{ item.permalink }}">{{ item.title }}</a> ({{ item.word_count / 200 | round }} min)</li>{% endfor %}</ul>
{% endfor %}
{% filter upper %}{{ config.extra.footer_note | default(value="") }}{% endfilter %}
{% raw %}{{ this is shown as written }}{% endraw %}
{% endblock content %}
)";
}

std::string partial(int n) {
    const std::string i = std::to_string(n);
    return R"(<header id="header-)" + i + R"(">
  <nav>
  {%- for item in config.extra.menu -%}
    <a href="{{ get_url(path=item.path) }}"{% if current_path is starting_with(item.path) %} class="active"{% endif %}>{{ item.name }}</a>
  {%- endfor -%}
  </nav>
  {% if config.extra.search and page.extra.search is not defined %}<input type="search" placeholder="{{ trans(key="search", lang=lang) }}">{% endif %}
  {# language switcher #}
  {% for lang_code in config.languages | sort %}{% if lang_code != lang %}<a hreflang="{{ lang_code }}" href="/{{ lang_code }}/">{{ lang_code | upper }}</a>{% endif %}{% endfor %}
</header>
)";
}

// About 200 KB of templates.
const std::vector<std::string>& theme() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out{layout(), macros()};
        std::size_t total = out[0].size() + out[1].size();
        for (int n = 0; total < 200 * 1024; ++n) {
            out.push_back(page(n));
            out.push_back(partial(n));
            total += out[out.size() - 2].size() + out.back().size();
        }
        return out;
    }();
    return files;
}

std::size_t theme_bytes() {
    std::size_t total = 0;
    for (const auto& file : theme()) total += file.size();
    return total;
}

void BM_ParseTheme(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : theme()) {
            auto nodes = vexa::parser::parse(file);
            if (!nodes) state.SkipWithError(nodes.error().message().c_str());
            auto trimmed = vexa::parser::whitespace::remove_whitespace(std::move(*nodes));
            benchmark::DoNotOptimize(trimmed);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * theme_bytes()));
    state.counters["files"] = static_cast<double>(theme().size());
}
BENCHMARK(BM_ParseTheme)->Unit(benchmark::kMillisecond);

void BM_GrammarOnlyTheme(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : theme()) {
            auto tree = vexa::parser::VexaParser::parse(file);
            benchmark::DoNotOptimize(tree);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * theme_bytes()));
}
BENCHMARK(BM_GrammarOnlyTheme)->Unit(benchmark::kMillisecond);

void BM_GrammarOnlyThemeWithoutMemo(benchmark::State& state) {
    vexa::parser::GrammarOptions options;
    options.memoise = false;
    for (auto _ : state) {
        for (const auto& file : theme()) {
            auto tree = vexa::parser::VexaParser::parse(file, options);
            benchmark::DoNotOptimize(tree);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * theme_bytes()));
}
BENCHMARK(BM_GrammarOnlyThemeWithoutMemo)->Unit(benchmark::kMillisecond);

// {{ f(x=f(x=f(...1...), y=2), y=2) }}: calls nested `depth` deep.
std::string nested_calls(int depth) {
    std::string text = "{{ ";
    for (int i = 0; i < depth; ++i) text += "f(a | upper, x=";
    text += "1";
    for (int i = 0; i < depth; ++i) text += ", y=[1, 2] | length)";
    return text + " }}";
}

void BM_NestedCalls(benchmark::State& state) {
    const std::string text = nested_calls(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto nodes = vexa::parser::parse(text);
        if (!nodes) state.SkipWithError(nodes.error().message().c_str());
        benchmark::DoNotOptimize(nodes);
    }
}
BENCHMARK(BM_NestedCalls)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMicrosecond);

// The same without memoisation, to show what it saves.
void BM_NestedCallsWithoutMemo(benchmark::State& state) {
    const std::string text = nested_calls(static_cast<int>(state.range(0)));
    vexa::parser::GrammarOptions options;
    options.memoise = false;
    for (auto _ : state) {
        auto tree = vexa::parser::VexaParser::parse(text, options);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_NestedCallsWithoutMemo)->DenseRange(2, 6, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Template parsing: a generated theme (layout, pages, partials, macros) of about 200 KB, and
// nested function calls, which must parse in time linear in their depth. Beside the Google
// Benchmark figures it prints the peak memory and the time of loading one large template (flat
// variable tags, plain text, nested calls) in a fresh process, ours and Jinja2's (through
// bench/vexa_parse_jinja2.py) in turn, with the median ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "parser/grammar.hpp"
#include "parser/parser.hpp"
#include "parser/whitespace.hpp"
#include "template_tree.hpp"
#include "vexa/template.hpp"

namespace {

// The theme's files are held without names and are only parsed, so the paths in include and
// extends tags never have to resolve. In these raw literals the text ends at the first closing
// parenthesis followed by a double quote, so template text must not contain that pair.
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

// Covers default arguments and both ways of closing a macro, with and without its name.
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

// The number is spliced in at two places, so each page has its own text: page(7) has the title "7
// · ..." and the class "card card-7".
std::string page(int n) {
    const std::string i = std::to_string(n);
    return R"({% extends "layout.html" %}
{% import "macros.html" as m %}
{% block title %})" +
           i + R"( · {{ section.title ~ " | " ~ config.title }}{% endblock title %}
{% block head %}{{ super() }}<meta name="description" content="{{ section.description | default(value=config.description) | escape }}">{% endblock %}
{% block content %}
{% set posts = section.pages | filter(attribute="draft", value=false) | sort(attribute="date") | reverse %}
{% set_global shown = 0 %}
<h1>{{ section.title | upper }}</h1>
{% for post in posts %}
  {% if loop.index > 10 and not config.extra.show_all %}{% break %}{% endif %}
  {{ m::post_card(post, show_summary=loop.first or post.extra.featured, class="card card-)" +
           i + R"(") }}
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

// The menu loop trims on both sides of its tags, which gives the whitespace pass work to do.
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
    // Built on the first call and kept for the whole process, so the theme benchmarks parse the
    // same bytes.
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out{layout(), macros()};
        std::size_t total = out[0].size() + out[1].size();
        // Pages and partials are added in pairs until the total reaches 204800 bytes, so the theme
        // ends up larger than that by less than one pair.
        for (int n = 0; total < 200 * 1024; ++n) {
            out.push_back(page(n));
            out.push_back(partial(n));
            total += out[out.size() - 2].size() + out.back().size();
        }
        return out;
    }();
    return files;
}

// The real size of the theme, not the 200 KB goal, so that the throughput figures are exact.
std::size_t theme_bytes() {
    std::size_t total = 0;
    for (const auto& file : theme()) total += file.size();
    return total;
}

// One iteration takes the whole theme from text to nodes and through the whitespace pass. Set
// against the grammar-only figure, it shows what is spent beyond the grammar.
void BM_ParseTheme(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& file : theme()) {
            auto nodes = vexa::parser::parse(file);
            if (!nodes) state.SkipWithError(nodes.error().message().c_str());
            auto trimmed = vexa::parser::whitespace::remove_whitespace(std::move(*nodes));
            // Keeps the optimiser from dropping a result that nothing else reads.
            benchmark::DoNotOptimize(trimmed);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * theme_bytes()));
    state.counters["files"] = static_cast<double>(theme().size());
}
BENCHMARK(BM_ParseTheme)->Unit(benchmark::kMillisecond);

// Stops at the grammar's tree: no nodes are made from it and no whitespace is trimmed.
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

// Differs from the run above only in the memoise option, so the gap between the two is what
// memoisation costs or saves on ordinary, shallow templates.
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
    // Depth 2 gives {{ f(a | upper, x=f(a | upper, x=1, y=[1, 2] | length), y=[1, 2] | length) }},
    // and depth 0 gives {{ 1 }}. Both loops must run equally often, or the parentheses do not
    // balance.
    std::string text = "{{ ";
    for (int i = 0; i < depth; ++i) text += "f(a | upper, x=";
    text += "1";
    for (int i = 0; i < depth; ++i) text += ", y=[1, 2] | length)";
    return text + " }}";
}

// The text is built before the loop, so only parsing is timed.
void BM_NestedCalls(benchmark::State& state) {
    const std::string text = nested_calls(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto nodes = vexa::parser::parse(text);
        if (!nodes) state.SkipWithError(nodes.error().message().c_str());
        benchmark::DoNotOptimize(nodes);
    }
}
// The depth doubles from one argument to the next and the text grows in step with it, so linear
// parsing shows as times that roughly double.
BENCHMARK(BM_NestedCalls)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);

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
// Depths 2, 3, 4, 5 and 6 only: a backtracking parser that keeps no results can parse an inner
// call again at each level, so the work may multiply with every step.
BENCHMARK(BM_NestedCallsWithoutMemo)->DenseRange(2, 6, 1)->Unit(benchmark::kMicrosecond);

// ---- memory and time of loading one template, beside Jinja2 ----

// What loading one template cost in a fresh process: the peak resident set, how much of it the
// loading added, the time, and what was loaded (printed expressions, bytes of plain text).
struct Load {
    unsigned long peak_kb = 0;
    unsigned long growth_kb = 0;
    double seconds = 0;
    unsigned long values = 0;
    unsigned long text_bytes = 0;
};

// Both the printf in the child and the sscanf in the parent use this string, so the two cannot
// drift apart. The Jinja2 script has to print the same fields in the same order.
constexpr const char* kLoadFormat = "peak_kb=%lu growth_kb=%lu seconds=%lf values=%lu text_bytes=%lu";

// Reads one figure in kB from the process's own status: for "VmRSS:     6000 kB" the number parser
// skips the blanks, stops after the digits and yields 6000. A field that is not there gives 0.
unsigned long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow directly, or a name would also match a longer one that starts with
        // it, as Cpus_allowed does Cpus_allowed_list.
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::stoul(line.substr(length + 1));
        }
    }
    return 0;
}

// The child's side: loads the template in `path` and prints what it cost.
int load_and_report(const char* path) {
    // The text is in memory before the baseline is taken, so it counts towards the peak but not
    // towards the growth.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Resets the peak of the resident set to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Must come after the reset and before the load, since the growth is measured from here.
    const unsigned long before = status_kb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto tpl = vexa::Template::create("input", std::nullopt, text);
    // The clock is read before the status file, so reading that file is not timed.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // VmHWM is the highest resident set since the reset, so it includes memory the load used and
    // has already given back.
    const unsigned long peak = status_kb("VmHWM");
    // The exit code of 1 is what makes run_load reject this run.
    if (!tpl) {
        std::fprintf(stderr, "%s\n", tpl.error().display_chain().c_str());
        return 1;
    }
    // A baseline of 6000 kB and a peak of 30000 kB give a growth of 24000 kB. The last two members
    // are counted below.
    Load load{peak, peak - before, elapsed.count(), 0, 0};
    // Looks at top-level nodes only, which is enough because the inputs contain no block tags. The
    // counting comes after the peak was read and so does not change it.
    for (const auto& node : tpl->tree->nodes) {
        if (const auto* t = std::get_if<vexa::parser::ast::node::Text>(&node.v)) load.text_bytes += t->text.size();
        if (std::holds_alternative<vexa::parser::ast::node::Variable>(node.v)) ++load.values;
    }
    std::printf(kLoadFormat, load.peak_kb, load.growth_kb, load.seconds, load.values, load.text_bytes);
    std::printf("\n");
    return 0;
}

// Runs the command through the shell and reads its first output line. An answer counts only if
// five fields were read and the command ended with status 0.
std::optional<Load> run_load(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char line[256] = {};
    Load load;
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr &&
                      std::sscanf(line, kLoadFormat, &load.peak_kb, &load.growth_kb, &load.seconds, &load.values,
                                  &load.text_bytes) == 5;
    // Has to run even when reading failed, because it closes the pipe and collects the child, so
    // both conditions are tested after it.
    const int status = ::pclose(pipe);
    if (!read || status != 0) return std::nullopt;
    return load;
}

// Works on its own copy, so the caller's order is kept. With an even count it takes the upper of
// the two middle values: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct LoadInput {
    std::string name;
    std::string text;
};

// Three extremes: very many tiny tags, no tags, and one deeply nested expression.
std::vector<LoadInput> load_inputs() {
    std::string flat;
    // Seven bytes each, 700000 in total, which the table shows as 683 KB.
    for (int i = 0; i < 100000; ++i) flat += "{{ 1 }}";
    std::string plain;
    // Numbering the lines keeps the text from being one repeated string. It stops within a line's
    // length above 1945600 bytes.
    for (int i = 0; plain.size() < 1900 * 1024; ++i) {
        plain += "Line " + std::to_string(i) + " of plain text, with words, commas; and no tags at all.\n";
    }
    return {{"100000 x {{ 1 }}", flat}, {"plain text", plain}, {"calls nested 24 deep", nested_calls(24)}};
}

// Loads each input in fresh processes, ours and Jinja2's in turn, and prints the medians.
void compare_loads_with_jinja2(const char* self, int rounds) {
    const auto script = std::filesystem::path(QUILLO_BENCH_DIR) / "vexa_parse_jinja2.py";
    const auto file = std::filesystem::temp_directory_path() / "vexa_parse_bench_input.txt";
    std::printf(
        "\nLoading one template in a fresh process, median of %d rounds (peak: resident set of the\n"
        "process; growth: what loading added; jinja2: Environment.from_string)\n",
        rounds);
    std::printf("%-22s %9s | %9s %9s %6s | %9s %9s %6s | %9s %9s %6s\n", "input", "KB", "peak MB", "jinja2", "ratio",
                "growth MB", "jinja2", "ratio", "ms", "jinja2", "ratio");
    for (const auto& input : load_inputs()) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a child opens it.
        std::ofstream(file, std::ios::binary) << input.text;
        std::vector<double> peak, their_peak, growth, their_growth, ms, their_ms;
        std::optional<Load> ours, theirs;
        for (int round = 0; round < rounds; ++round) {
            // Starts this same program with --load, which main hands to load_and_report. The
            // quotes keep a path with spaces in one piece for the shell.
            ours = run_load("'" + std::string(self) + "' --load '" + file.string() + "'");
            theirs = run_load("python3 '" + script.string() + "' '" + file.string() + "'");
            // One failed load of ours ends the rounds for this input, and the check after the loop
            // reports it.
            if (!ours) break;
            peak.push_back(ours->peak_kb / 1024.0);
            growth.push_back(ours->growth_kb / 1024.0);
            ms.push_back(ours->seconds * 1000);
            // Our own figures are kept even when Jinja2 gives none.
            if (!theirs) continue;
            their_peak.push_back(theirs->peak_kb / 1024.0);
            their_growth.push_back(theirs->growth_kb / 1024.0);
            their_ms.push_back(theirs->seconds * 1000);
        }
        if (!ours) {
            std::printf("%-22s: loading failed\n", input.name.c_str());
            continue;
        }
        // Tests the last round's answer. If there was one, the Jinja2 vectors hold at least one
        // value each.
        if (!theirs) {
            std::printf("%-22s %9zu | %9.1f %9s %6s | %9.1f %9s %6s | %9.1f\n", input.name.c_str(),
                        input.text.size() / 1024, median(peak), "-", "-", median(growth), "-", "-", median(ms));
            continue;
        }
        // Unequal counts mean the two sides did not load the same thing. The note warns of that,
        // and the row is still printed.
        if (ours->values != theirs->values || ours->text_bytes != theirs->text_bytes) {
            std::printf("%-22s: different templates: %lu expressions and %lu text bytes here, %lu and %lu in jinja2\n",
                        input.name.c_str(), ours->values, ours->text_bytes, theirs->values, theirs->text_bytes);
        }
        // Ratios are ours over Jinja2's, so below 1 is in our favour: 30 MB against 60 MB prints
        // 0.50.
        std::printf("%-22s %9zu | %9.1f %9.1f %6.2f | %9.1f %9.1f %6.2f | %9.1f %9.1f %6.2f\n", input.name.c_str(),
                    input.text.size() / 1024, median(peak), median(their_peak), median(peak) / median(their_peak),
                    median(growth), median(their_growth), median(growth) / median(their_growth), median(ms),
                    median(their_ms), median(ms) / median(their_ms));
    }
    std::filesystem::remove(file);
}

}  // namespace

// `bench_vexa_parse --load FILE` is the child that loads one template.
int main(int argc, char** argv) {
    // Comes before the benchmark library sees the arguments, so a child loads its template and
    // exits without running benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return load_and_report(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Resolved here because inside the shell command the link would point to another program. It
    // also works whatever argv[0] and the working directory are.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // With an odd number of rounds the median is a value that was really measured.
    compare_loads_with_jinja2(self.c_str(), 5);
    return 0;
}

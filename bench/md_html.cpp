// Note rendering throughput: markdown_to_html of one ~100 KB note (headings, links, tables,
// code, attribute groups, marks, footnotes) next to cmark-gfm rendering the same text to HTML.

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vantle_markdown/render.hpp"

namespace {

std::string section(int n) {
    const std::string k = std::to_string(n);
    std::string s = "## Section " + k + " {#s" + k + " .wide}\n\n";
    s += "{.lead #idea} A paragraph with *emphasis*, **strong** text, `code`, ==marked== words, a "
         "[link](https://example.com/" + k + " \"title\"){.ext}, a [local link](#Section " + k + ") and an "
         "![image](img/" + k + ".png). Symbols (C) and :rocket: get rewritten.\n"
         "The paragraph goes on with a second line so the text is of a realistic length.\n\n";
    s += "Inline {.note}#sections# of text and a footnote[^f" + k + "] sit here.\n\n";
    s += "- item one\n- item two with [ref][r]\n  - nested item\n- [x] done\n\n";
    s += "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| x | *y* | `z` |\n\n";
    s += "```cpp title/main\nint main() {\n    return " + k + ";\n}\n```\n\n";
    s += "> [!NOTE]\n> A quoted note.\n\n";
    s += "[^f" + k + "]: Footnote " + k + ".\n\n";
    return s;
}

const std::string& note() {
    static const std::string text = [] {
        std::string s = "---\ntitle: Bench\n---\n\n# Bench note\n\n[TOC]\n\n";
        for (int i = 0; s.size() < 100 * 1024; ++i) s += section(i);
        s += "[r]: https://example.com/ref\n";
        return s;
    }();
    return text;
}

std::size_t render_ours(const std::string& text) {
    vantle_markdown::MdRenderOptions options;
    auto html = vantle_markdown::markdown_to_html(text, options);
    if (!html) std::abort();
    return html->size();
}

std::size_t render_cmark_gfm(const std::string& text) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    std::size_t n = std::char_traits<char>::length(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return n;
}

void run(benchmark::State& state, std::size_t (*fn)(const std::string&)) {
    const std::string& text = note();
    for (auto _ : state) benchmark::DoNotOptimize(fn(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_markdown_to_html(benchmark::State& state) { run(state, render_ours); }
void BM_cmark_gfm_html(benchmark::State& state) { run(state, render_cmark_gfm); }

BENCHMARK(BM_markdown_to_html)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cmark_gfm_html)->Unit(benchmark::kMillisecond);

double megabytes_per_second(std::size_t (*fn)(const std::string&)) {
    const std::string& text = note();
    fn(text);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fn(text));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return static_cast<double>(text.size()) / 1e6 / best;
}

}  // namespace

int main(int argc, char** argv) {
    cmark_gfm_core_extensions_ensure_registered();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = megabytes_per_second(render_ours);
    const double cmark = megabytes_per_second(render_cmark_gfm);
    std::printf("note %.1f KB: markdown_to_html %.1f MB/s, cmark-gfm to HTML %.1f MB/s (ratio %.2f)\n",
                static_cast<double>(note().size()) / 1e3, ours, cmark, ours / cmark);
    return 0;
}

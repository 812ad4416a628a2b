// Markdown parse throughput: our event parser next to md4c (callback API, parse only) and
// cmark-gfm (tree parse only) over one mixed corpus.

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "md_parser/parser.hpp"

namespace {

std::string read_examples_markdown() {
    std::string path = std::string(__FILE__);
    path = path.substr(0, path.rfind('/')) + "/../../shared/testdata/markdown/commonmark-spec.txt";
    std::ifstream in(path);
    std::string line, out;
    bool in_example = false, in_markdown = false;
    const std::string fence(32, '`');
    while (std::getline(in, line)) {
        if (!in_example && line.starts_with(fence + " example")) {
            in_example = in_markdown = true;
        } else if (in_example && line == ".") {
            in_markdown = false;
            out += "\n";
        } else if (in_example && line == fence) {
            in_example = false;
        } else if (in_markdown) {
            out += line + "\n";
        }
    }
    return out;
}

std::string generated_note(int n) {
    std::string s = "---\ntitle: Note " + std::to_string(n) + "\ntags: [a, b]\n---\n\n";
    s += "# Heading " + std::to_string(n) + " {#h" + std::to_string(n) + "}\n\n";
    for (int p = 0; p < 6; ++p) {
        s += "Some *emphasised* and **strong** text with `inline code`, a [link](https://example.com/" +
             std::to_string(p) + " \"title\") and an ![image](img/" + std::to_string(p) +
             ".png). Entities &amp; escapes \\* stay; ~~gone~~ and $x^2$ math.\n"
             "A second line of the paragraph goes on for a while so that the text is long enough.\n\n";
    }
    s += "- item one\n- item two with [[Wiki Page]]\n  - nested [ref][r]\n- [x] done\n\n";
    s += "1. first\n2. second\n\n> [!NOTE]\n> quoted text with a footnote[^f]\n\n";
    s += "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n| x | *y* | `z` |\n\n";
    s += "```cpp\nint main() {\n    return 0;\n}\n```\n\n";
    s += "[r]: https://example.com/ref\n[^f]: The footnote.\n\n";
    return s;
}

const std::string& corpus() {
    static const std::string text = [] {
        std::string examples = read_examples_markdown();
        std::string s;
        while (s.size() < 4 * 1024 * 1024) s += examples;
        for (int i = 0; s.size() < 8 * 1024 * 1024; ++i) s += generated_note(i);
        return s;
    }();
    return text;
}

std::size_t parse_ours(const std::string& text) {
    md_parser::Parser parser(text, md_parser::Options::note_extensions());
    std::size_t n = 0;
    while (const md_parser::Event* ev = parser.next_event()) n += static_cast<std::size_t>(ev->kind);
    return n;
}

int md4c_block(MD_BLOCKTYPE, void*, void* u) { ++*static_cast<std::size_t*>(u); return 0; }
int md4c_span(MD_SPANTYPE, void*, void* u) { ++*static_cast<std::size_t*>(u); return 0; }
int md4c_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* u) {
    *static_cast<std::size_t*>(u) += size;
    return 0;
}

std::size_t parse_md4c(const std::string& text) {
    std::size_t n = 0;
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS | MD_FLAG_WIKILINKS;
    parser.enter_block = md4c_block;
    parser.leave_block = md4c_block;
    parser.enter_span = md4c_span;
    parser.leave_span = md4c_span;
    parser.text = md4c_text;
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &n);
    return n;
}

std::size_t parse_cmark_gfm(const std::string& text) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    std::size_t n = doc != nullptr ? 1 : 0;
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return n;
}

void run(benchmark::State& state, std::size_t (*fn)(const std::string&)) {
    const std::string& text = corpus();
    for (auto _ : state) benchmark::DoNotOptimize(fn(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_md_parser(benchmark::State& state) { run(state, parse_ours); }
void BM_md4c(benchmark::State& state) { run(state, parse_md4c); }
void BM_cmark_gfm(benchmark::State& state) { run(state, parse_cmark_gfm); }

BENCHMARK(BM_md_parser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md4c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cmark_gfm)->Unit(benchmark::kMillisecond);

double seconds(std::size_t (*fn)(const std::string&)) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fn(corpus()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of several rounds, our parser and md4c taking turns so that a change in the machine's load
// falls on both. cmark-gfm runs after them: the many small blocks it leaves in the allocator's
// free lists would be charged to whichever parser allocates next.
std::array<double, 3> megabytes_per_second() {
    std::array<double, 3> best{1e9, 1e9, 1e9};
    for (int round = 0; round < 10; ++round) {
        best[0] = std::min(best[0], seconds(parse_ours));
        best[1] = std::min(best[1], seconds(parse_md4c));
    }
    for (int round = 0; round < 3; ++round) best[2] = std::min(best[2], seconds(parse_cmark_gfm));
    std::array<double, 3> mbps{};
    for (std::size_t i = 0; i < best.size(); ++i)
        mbps[i] = static_cast<double>(corpus().size()) / (1024.0 * 1024.0) / best[i];
    return mbps;
}

}  // namespace

int main(int argc, char** argv) {
    cmark_gfm_core_extensions_ensure_registered();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto [ours, md4c, cmark] = megabytes_per_second();
    std::printf("corpus %.1f MiB: md_parser %.1f MiB/s, md4c %.1f MiB/s, cmark-gfm %.1f MiB/s\n",
                static_cast<double>(corpus().size()) / (1024.0 * 1024.0), ours, md4c, cmark);
    std::printf("md_parser / md4c = %.2f, md_parser / cmark-gfm = %.2f\n", ours / md4c, ours / cmark);
    return 0;
}

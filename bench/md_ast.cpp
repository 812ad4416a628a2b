// Syntax tree throughput: building the tree of a note and running the attribute-group pass,
// over a generated note of about 100 KB and 1 MB (the rate should not fall with size).

#include <benchmark/benchmark.h>

#include <string>

#include "md_ast/ast.hpp"
#include "md_parser/options.hpp"

namespace {

// A note mixing what the pass looks at: groups on blocks, links and images, inline sections,
// code, lists, tables and plain prose.
std::string make_note(std::size_t bytes) {
    const std::string section =
        "## {#team .wide} Section heading\n\n"
        "{.lead tc}\n"
        "Plain prose with *emphasis*, `code`, a [link](https://x.org/a){.ext new-tab} and an\n"
        "inline {.red w=80}#marked part# of the text, then more words to read.\n\n"
        "{#private}\n\n"
        "- item one with ![pic](img/p.png) {w=40 h=30}\n"
        "- item two {.b}#short# end\n\n"
        "| a | b |\n|---|---|\n| 1 | {.c}#2# |\n\n"
        "```js chart/sales\nlet x = {a: 1}; // {.not} a group\n```\n\n"
        "A paragraph without groups, just text that goes on for a while so the note has the\n"
        "usual share of prose between the structured parts, and some &amp; entities.\n\n";
    std::string out;
    out.reserve(bytes + section.size());
    while (out.size() < bytes) out += section;
    return out;
}

void BM_BuildTreeAndAttributes(benchmark::State& state) {
    const std::string note = make_note(static_cast<std::size_t>(state.range(0)));
    const auto options = md_parser::Options::note_extensions();
    for (auto _ : state) {
        auto ast = md_ast::ast::MdAst::new_with_options(note, options);
        auto report = ast.parse_vantle_ext();
        benchmark::DoNotOptimize(report.attached);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

void BM_BuildTreeOnly(benchmark::State& state) {
    const std::string note = make_note(static_cast<std::size_t>(state.range(0)));
    const auto options = md_parser::Options::note_extensions();
    for (auto _ : state) {
        auto ast = md_ast::ast::MdAst::new_with_options(note, options);
        benchmark::DoNotOptimize(ast.tree.capacity());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

BENCHMARK(BM_BuildTreeAndAttributes)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTreeOnly)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

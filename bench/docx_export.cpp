// Exports one Markdown file to DOCX, as a peer's command line does:
//   bench_docx_export [--load-highlighter] [--repeat N] IN OUT
// Prints {"load_ms":…,"export_ms":…,"warm_ms":…} on standard output: the highlighter's one-time
// load (done first, on a one-line block, when asked for), the first export, and the median of N
// further exports of the same note in the same process (0 without --repeat), as the service runs
// them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "vantle_docx/code_highlight.hpp"
#include "vantle_docx/walk.hpp"
#include "vantle_typst/engine.hpp"

int main(int argc, char** argv) {
    bool load = false;
    int repeat = 0;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--load-highlighter")
            load = true;
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2) {
        std::cerr << "usage: bench_docx_export [--load-highlighter] [--repeat N] IN.md OUT.docx\n";
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string note = text.str();
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto t0 = Clock::now();
    if (load) vantle_docx::code_highlight::highlight_block("python", "x = 1");
    auto t1 = Clock::now();
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.allow_remote_images = false;
    vantle_typst::engine::Engine formulas(vantle_typst::engine::Settings::from_env());
    auto bytes = vantle_docx::render_markdown_to_docx(note, options, formulas);
    auto t2 = Clock::now();
    if (!bytes) {
        std::cerr << bytes.error().display_chain() << "\n";
        return 1;
    }
    std::ofstream(files[1], std::ios::binary) << *bytes;
    std::vector<double> warm;
    for (int i = 0; i < repeat; ++i) {
        auto start = Clock::now();
        auto again = vantle_docx::render_markdown_to_docx(note, options, formulas);
        warm.push_back(ms(Clock::now() - start));
        if (!again || again->size() != bytes->size()) {
            std::cerr << "a repeated export differs\n";
            return 1;
        }
    }
    std::sort(warm.begin(), warm.end());
    double warm_ms = warm.empty() ? 0.0 : warm[warm.size() / 2];
    std::printf("{\"load_ms\":%.2f,\"export_ms\":%.2f,\"warm_ms\":%.2f}\n", ms(t1 - t0), ms(t2 - t1), warm_ms);
    return 0;
}

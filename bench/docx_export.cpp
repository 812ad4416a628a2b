// Exports one Markdown file to DOCX, as a peer's command line does: bench_docx_export IN OUT.
// Prints {"load_ms":…,"export_ms":…} on standard output: the highlighter's one-time load (done
// first, on a one-line block) and the export itself, measured inside the process.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "vantle_docx/code_highlight.hpp"
#include "vantle_docx/walk.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_docx_export IN.md OUT.docx\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto t0 = Clock::now();
    vantle_docx::code_highlight::highlight_block("python", "x = 1");
    auto t1 = Clock::now();
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.allow_remote_images = false;
    auto bytes = vantle_docx::render_markdown_to_docx(text.str(), options);
    auto t2 = Clock::now();
    if (!bytes) {
        std::cerr << bytes.error().display_chain() << "\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << *bytes;
    std::printf("{\"load_ms\":%.2f,\"export_ms\":%.2f}\n", ms(t1 - t0), ms(t2 - t1));
    return 0;
}

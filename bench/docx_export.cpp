// Exports one Markdown file to DOCX, as a peer's command line does, the file written as it is made:
//   bench_docx_export [--load-highlighter] [--warm-after PRIOR] IN OUT
// Prints {"load_ms":…,"export_ms":…,"warm":…} on standard output: the highlighter's one-time
// load (done first, on a one-line block, when asked for) and the export of IN. With --warm-after,
// PRIOR (another note of the same kind) is exported first, untimed, so that IN is exported by a
// process that has already exported once, as the service runs it ("warm": true).

#include <chrono>
#include <cstdio>
#include <filesystem>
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
    const char* prior = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--load-highlighter")
            load = true;
        else if (arg == "--warm-after" && i + 1 < argc)
            prior = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2) {
        std::cerr << "usage: bench_docx_export [--load-highlighter] [--warm-after PRIOR.md] IN.md OUT.docx\n";
        return 2;
    }
    auto read = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string note = read(files[0]);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto t0 = Clock::now();
    if (load) vantle_docx::code_highlight::highlight_block("python", "x = 1");
    auto t1 = Clock::now();
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.allow_remote_images = false;
    vantle_typst::engine::Engine formulas(vantle_typst::engine::Settings::from_env());
    if (prior != nullptr) {
        auto first = vantle_docx::render_markdown_to_docx(read(prior), options, formulas);
        if (!first) {
            std::cerr << first.error().display_chain() << "\n";
            return 1;
        }
    }
    auto t2 = Clock::now();
    std::ofstream out(files[1], std::ios::binary);
    auto done =
        vantle_docx::write_markdown_to_docx(note, options, formulas, [&](std::string_view bytes) -> base::Result<void> {
            if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return base::err::fail("write");
            return {};
        });
    out.close();
    auto t3 = Clock::now();
    if (!done || !out) {
        std::filesystem::remove(files[1]);
        std::cerr << (done ? std::string("write ") + files[1] : done.error().display_chain()) << "\n";
        return 1;
    }
    std::printf("{\"load_ms\":%.2f,\"export_ms\":%.2f,\"warm\":%s}\n", ms(t1 - t0), ms(t3 - t2),
                prior != nullptr ? "true" : "false");
    return 0;
}

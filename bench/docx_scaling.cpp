// How DOCX export grows with the note, in the process as the service runs it:
//   bench_docx_scaling [ROUNDS [SHAPE]]
// For each shape (a table of n rows of 200 cells, a code block of n lines, n paragraphs with a
// link each, a list of n items, a quote of n paragraphs, n references to one 64-megapixel
// picture) the export of the note at n and at 4n, rounds interleaved; prints the median times, their ratio (4 for linear work, 1 for the picture decoded once), the peak growth
// of the resident size during one export above the size before it, and the resident size once
// the export's freed heap is handed back as the service does. SHAPE (table, code, prose, list,
// quote or picture) measures that shape alone. Each export is written to a file as it is made.

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image/image.hpp"
#include "base/proc/heap.hpp"
#include "shape_notes.hpp"
#include "vantle_docx/walk.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using namespace shape_notes;
using Clock = std::chrono::steady_clock;

struct Run {
    double ms = 0;
    long growth_kb = 0;
    long after_kb = 0;
};

// The export written to `file` as it is made, as the service writes it.
Run export_once(const std::string& note, const vantle_docx::ast_prepare::DocxExportOptions& options,
                vantle_typst::engine::Engine& formulas, const sfs::path& file) {
    base::proc::release_freed_heap();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS:");
    const auto start = Clock::now();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    auto done =
        vantle_docx::write_markdown_to_docx(note, options, formulas, [&](std::string_view bytes) -> base::Result<void> {
            if (!out.write(bytes.data(), std::ssize(bytes))) return base::err::fail("write");
            return {};
        });
    out.close();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!done || !out || sfs::file_size(file) < 100) {
        std::fprintf(stderr, "export failed\n");
        std::exit(1);
    }
    const long peak = status_kb("VmHWM:");
    base::proc::release_freed_heap();
    return Run{ms, peak - before, status_kb("VmRSS:")};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string_view only = argc > 2 ? argv[2] : "";
    const auto dir = sfs::temp_directory_path() / ("bench-docx-scaling-" + std::to_string(::getpid()));
    sfs::create_directories(dir);
    if (std::string_view("picture").starts_with(only)) {
        const base::image::Image flat{8000, 8000, 3, std::string(8000ull * 8000 * 3, '\x40')};
        std::ofstream(dir / "big.png", std::ios::binary) << *base::image::encode_png(flat);
    }

    vantle_docx::ast_prepare::DocxExportOptions options;
    options.allow_remote_images = false;
    options.image_base_dir = dir;
    options.image_root = dir;
    vantle_typst::engine::Engine formulas(vantle_typst::engine::Settings::from_env());

    struct Shape {
        const char* name;
        std::function<std::string(std::size_t)> note;
        std::size_t n;
    } shapes[] = {
        {"table (rows x 200)", table_note, 500},   {"code (lines)", code_note, 7500},
        {"prose (paragraphs)", prose_note, 12500}, {"list (items)", list_note, 25000},
        {"quote (paragraphs)", quote_note, 12500}, {"picture (references)", picture_note, 1},
    };
    std::printf("%-20s %8s %8s %10s %10s %6s %14s %14s %12s\n", "shape", "n", "4n", "ms at n", "ms at 4n", "ratio",
                "note KB at 4n", "peak MB at 4n", "after MB");
    for (const auto& shape : shapes) {
        if (!std::string_view(shape.name).starts_with(only)) continue;
        const std::string small = shape.note(shape.n), large = shape.note(4 * shape.n);
        std::vector<double> at_n, at_4n;
        Run last;
        for (int r = 0; r < rounds; ++r) {
            at_n.push_back(export_once(small, options, formulas, dir / "out.docx").ms);
            last = export_once(large, options, formulas, dir / "out.docx");
            at_4n.push_back(last.ms);
        }
        const double a = median(at_n), b = median(at_4n);
        std::printf("%-20s %8zu %8zu %10.1f %10.1f %6.2f %14.1f %14.1f %12.1f\n", shape.name, shape.n, 4 * shape.n, a,
                    b, b / a, large.size() / 1024.0, last.growth_kb / 1024.0, last.after_kb / 1024.0);
    }
    sfs::remove_all(dir);
    return 0;
}

// PDF export of a 60 KB note (headings, lists, tables, code, footnotes): our whole export beside
// node compiling the written side file directly (same compiler, fonts and package), interleaved
// rounds, medians and the median of each round's ratio, with our split (convert, format, compile
// and export, the two safe writes of side file and PDF: temporary file, flush to disk, rename).
// Then the conversion alone (tree and walk, no worker) in MB/s at 100 KB and 1 MB.

#include "export_note.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "typst_peer.hpp"
#include "vantle_typst/markdown.hpp"
#include "vantle_typst/pdf.hpp"
#include "vantle_typst/walk.hpp"
#include "vantle_typst/world.hpp"

#include <filesystem>
#include <fstream>

namespace {

using namespace typst_bench;
namespace fs = std::filesystem;

// An odd count, so the sides do not start equally often: ours goes first in 8 rounds, the peer in
// 7.
constexpr int kRounds = 15;

// A stream that could not be opened is already in a failed state, so the one check after writing
// covers a bad path as well.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) die("write " + path.string());
}

void write_package(const fs::path& dir) {
    write_file(dir / "typst.toml",
               "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\n"
               "authors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n");
    write_file(dir / "lib.typ", "#let mitex-scope = (:)\n");
}

}  // namespace

int main() {
    const auto settings = vantle_typst::engine::Settings::from_env();
    if (auto reason = vantle_typst::engine::unavailable_reason(settings)) die(*reason);
    std::string tmpl = (fs::temp_directory_path() / "typst-export-XXXXXX").string();
    // mkdtemp fills in the name in place, which is why it gets the string's own buffer. canonical
    // then resolves links in the temporary path.
    const fs::path root = fs::canonical(::mkdtemp(tmpl.data()));
    const fs::path cache = root / "cache", peer_dir = root / "peer", data = root / "data";
    // The same package goes into two layouts: name-version in one folder under our cache, and
    // name/version in nested folders under the data directory that XDG_DATA_HOME points to.
    write_package(cache / "typst-packages/preview/mitex-0.2.7");
    write_package(data / "typst/packages/preview/mitex/0.2.7");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);  // where the peer's compiler finds the package

    vantle_typst::engine::Engine engine(settings);
    // Created after the environment variable is set, because a process inherits the environment as
    // it is when it starts.
    Peer peer;
    vantle_typst::pdf::Sources offline;
    // A loopback address, so a package that is not in the cache cannot come from the public
    // registry and bring network time into the measurement.
    offline.registry.base = "http://127.0.0.1:9";
    vantle_typst::options::PdfRenderOptions options;
    options.stem = "note";
    const std::string md = export_bench::note(60 * 1024);

    // An untimed first export. It warms the engine and yields the Typst source that the peer
    // compiles and that each later round is compared with.
    auto first = vantle_typst::pdf::render_markdown_file_to_pdf(engine, md, cache, root / "note.pdf", std::nullopt,
                                                                options, offline);
    if (!first) die(first.error().display_chain());
    write_file(peer_dir / "main.typ", first->typst_source);
    // The built-in pictures, as files where the engine looks for them.
    for (std::string_view asset : {vantle_typst::images::MISSING_IMAGE_URL, vantle_typst::world::CHECK_BOX_URL,
                                   vantle_typst::world::CHECK_BOX_BLANK_URL})
        write_file(peer_dir / std::string(asset), std::string(*vantle_typst::world::resolve_embedded_asset(asset)));
    // The page count of this first answer is the reference for the peer's later ones.
    const auto peer_first =
        peer.ask(base::json::Value::object({{"op", "compile_dir"}, {"dir", peer_dir.string()}, {"n", 1}}));
    const auto pages = peer_first.find("pages")->as_u64();

    std::vector<double> ours, theirs, ratios, convert, format, compile, writes;
    for (int round = 0; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Side 0 runs ours in even rounds and the peer in odd ones, and side 1 runs the other,
            // so each round measures both exactly once.
            if ((side == 0) == (round % 2 == 0)) {
                const auto t0 = Clock::now();
                auto out = vantle_typst::pdf::render_markdown_file_to_pdf(engine, md, cache, root / "note.pdf",
                                                                          std::nullopt, options, offline);
                ours.push_back(ms_since(t0));
                // The peer compiles the source of the first export; if ours produced another one,
                // the two sides would no longer do the same work.
                if (!out || out->typst_source != first->typst_source) die("our export changed");
                // The split, measured apart on the same note.
                auto t1 = Clock::now();
                // These steps repeat the work after the whole export was timed. They do not add to
                // `ours`, and their sum need not equal it.
                const auto prepared = vantle_typst::ast_prepare::prepare_ast(md);
                auto walked = vantle_typst::walk::walk_to_typst(prepared, options, {});
                std::string printed;
                vantle_typst::typst_ast::emit_node(vantle_typst::typst_ast::Node::node(
                                                       vantle_typst::typst_ast::Kind::Markup, std::move(walked->nodes)),
                                                   printed);
                convert.push_back(ms_since(t1));
                t1 = Clock::now();
                // Only the time matters here; the compile step below takes the source from the
                // full export, not this string.
                const std::string formatted = vantle_typst::markdown::format_typst_source(engine, printed);
                format.push_back(ms_since(t1));
                t1 = Clock::now();
                auto pdf = vantle_typst::pdf::compile_markdown_typst_to_pdf(
                    engine, out->typst_source, cache, std::nullopt, options, {}, std::nullopt, offline.registry);
                compile.push_back(ms_since(t1));
                if (!pdf) die(pdf.error().display_chain());
                t1 = Clock::now();
                // A truthy result from replace_file means failure, and || skips the second write
                // when the first has failed.
                if (vnkn_serve::fs::replace_file(cache / "note.typ", out->typst_source) ||
                    vnkn_serve::fs::replace_file(root / "note.pdf", *pdf))
                    die("write");
                writes.push_back(ms_since(t1));
            } else {
                auto answer =
                    peer.ask(base::json::Value::object({{"op", "compile_dir"}, {"dir", peer_dir.string()}, {"n", 1}}));
                if (answer.find("pages")->as_u64() != pages) die("peer page count changed");
                // Takes the time that the peer reports in its answer instead of timing the
                // exchange here, so passing the request back and forth is not measured from this
                // side. With n = 1 the first entry is the one used.
                theirs.push_back(Peer::times(answer).front());
            }
        }
        // Both sides have added their value by now, so the two back() calls belong to the same
        // round.
        ratios.push_back(ours.back() / theirs.back());
    }
    const double o = median(ours), t = median(theirs);
    std::printf("PDF export of a %zu KB note (%llu pages), %d rounds, medians\n", md.size() / 1024,
                static_cast<unsigned long long>(pages), kRounds);
    std::printf("  %-40s %9.1f ms\n", "ours, whole export", o);
    std::printf("  %-40s %9.1f ms\n", "node compiling the side file", t);
    std::printf("  ratio of the medians %.2f, median of the rounds' ratios %.2f (goal <= 1.5)\n", o / t,
                median(ratios));
    std::printf(
        "  split: convert %.1f ms, format %.1f ms, compile and export %.1f ms, side file and PDF writes %.1f ms\n",
        median(convert), median(format), median(compile), median(writes));

    // Repeats only the convert step at two sizes; comparing the two speeds shows whether the cost
    // grows in line with the input.
    for (std::size_t size : {std::size_t{100} * 1024, std::size_t{1024} * 1024}) {
        const std::string text = export_bench::note(size);
        std::vector<double> ms;
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            const auto prepared = vantle_typst::ast_prepare::prepare_ast(text);
            auto walked = vantle_typst::walk::walk_to_typst(prepared, options, {});
            std::string printed;
            vantle_typst::typst_ast::emit_node(
                vantle_typst::typst_ast::Node::node(vantle_typst::typst_ast::Kind::Markup, std::move(walked->nodes)),
                printed);
            ms.push_back(ms_since(t0));
        }
        const double m = median(ms);
        // The size is printed in units of 1024 bytes but the speed in decimal megabytes: 102,400
        // bytes in 2 ms are 51.2 MB/s.
        std::printf("  conversion alone, %5zu KB: %8.1f ms, %6.1f MB/s\n", text.size() / 1024, m,
                    static_cast<double>(text.size()) / 1e6 / (m / 1000.0));
    }
    fs::remove_all(root);
    return 0;
}

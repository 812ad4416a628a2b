// PDF compilation of a document with 40 local images of about 1 MB each: our document world (its
// file set handed to the worker) against node compiling the same document with the engine reading
// the same images from the folder itself. Interleaved rounds; prints both medians and the ratio.

#include "base/image/image.hpp"
#include "typst_peer.hpp"
#include "vantle_typst/pdf.hpp"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace typst_bench;
namespace fs = std::filesystem;

constexpr int kImages = 40;
constexpr int kRounds = 7;
// One turn compiles twice, so seven rounds give 14 samples a side.
constexpr int kPerRound = 2;
constexpr std::uint32_t kSide = 592;  // 592 × 592 RGB noise: a PNG of about 1 MB

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) die("write " + path.string());
}

// mt19937 gives the same sequence for the same seed on every platform, so repeated runs use
// identical pixels, while the different seeds main passes keep the 40 images distinct.
std::string noise_png(std::uint32_t seed) {
    base::image::Image image;
    image.width = kSide;
    image.height = kSide;
    image.channels = 3;
    // Three bytes a pixel: 592 * 592 * 3 = 1 051 392. Noise hardly compresses, so the PNG stays
    // near that size.
    image.pixels.resize(std::size_t{kSide} * kSide * 3);
    std::mt19937 random(seed);
    for (auto& p : image.pixels) p = static_cast<char>(random());
    auto png = base::image::encode_png(image);
    if (!png) die(png.error().display_chain());
    return *png;
}

// The image paths are relative and have to match the files img/0.png to img/39.png that main
// writes under the work folder.
std::string document() {
    std::string doc = "#set page(paper: \"a4\", margin: 20mm)\n= Photos\n\n";
    for (int i = 0; i < kImages; ++i)
        doc += "#figure(image(\"img/" + std::to_string(i) + ".png\", width: 80%), caption: [Photo " +
               std::to_string(i) + "])\n\n";
    return doc;
}

// The pages of a PDF as the engine writes them (one "/Type /Page" object each).
std::size_t page_count(const std::string& pdf) {
    std::size_t n = 0;
    // The search also hits the page tree's /Type /Pages, which is 12 characters long; comparing 12
    // characters at the hit drops it. With one tree node and three pages there are four hits and
    // the count is 3.
    for (auto at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) ++n;
    return n;
}

}  // namespace

int main() {
    const auto settings = vantle_typst::engine::Settings::from_env();
    if (auto reason = vantle_typst::engine::unavailable_reason(settings)) die(*reason);
    std::string tmpl = (fs::temp_directory_path() / "typst-images-XXXXXX").string();
    const fs::path root = fs::canonical(::mkdtemp(tmpl.data()));
    const fs::path work = root / "work", cache = root / "cache";
    const std::string doc = document();
    std::uint64_t image_bytes = 0;
    for (int i = 0; i < kImages; ++i) {
        const std::string png = noise_png(static_cast<std::uint32_t>(i));
        image_bytes += png.size();
        write_file(work / "img" / (std::to_string(i) + ".png"), png);
    }
    // Written for the node side, which is given only the folder; our side gets the same text as a
    // string and the folder beside it.
    write_file(work / "main.typ", doc);
    write_file(cache / "typst-packages/preview/mitex-0.2.7/typst.toml",
               "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\nauthors = [\"t\"]\n"
               "license = \"MIT\"\ndescription = \"t\"\n");
    // (:) is Typst's empty dictionary; the document has no formulas, so it needs no names from
    // here.
    write_file(cache / "typst-packages/preview/mitex-0.2.7/lib.typ", "#let mitex-scope = (:)\n");

    vantle_typst::engine::Engine engine(settings);
    Peer peer;
    vantle_typst::packages::RegistrySettings offline;
    offline.base = "http://127.0.0.1:9";
    // A failed compile ends the program, so callers always get a finished PDF; moving it out
    // spares a copy of a large string.
    const auto ours_once = [&] {
        auto pdf =
            vantle_typst::pdf::compile_markdown_typst_to_pdf(engine, doc, cache, work, {}, {}, std::nullopt, offline);
        if (!pdf) die(pdf.error().display_chain());
        return std::move(*pdf);
    };
    // The first compile on each side is left out of the timings. Its page count becomes the
    // reference for the later ones.
    const std::string warm = ours_once();
    const auto peer_warm =
        peer.ask(base::json::Value::object({{"op", "compile_dir"}, {"dir", work.string()}, {"n", 1}}));
    const std::size_t pages = page_count(warm);
    if (pages != peer_warm.find("pages")->as_u64()) die("page counts differ");

    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                for (int i = 0; i < kPerRound; ++i) {
                    const auto t0 = Clock::now();
                    const std::string pdf = ours_once();
                    // The sample is stored before page_count scans the PDF, so the check is not
                    // timed.
                    ours.push_back(ms_since(t0));
                    if (page_count(pdf) != pages) die("our page count changed");
                }
            } else {
                // One request covers both compiles and brings back their times together, measured
                // in node rather than around this call.
                auto answer = peer.ask(
                    base::json::Value::object({{"op", "compile_dir"}, {"dir", work.string()}, {"n", kPerRound}}));
                if (answer.find("pages")->as_u64() != pages) die("peer page count changed");
                for (double ms : Peer::times(answer)) theirs.push_back(ms);
            }
        }
    }
    const double o = median(ours), t = median(theirs);
    std::printf("PDF with %d images (%.1f MB of PNG, %zu pages), %d rounds, medians\n", kImages,
                static_cast<double>(image_bytes) / 1e6, pages, kRounds);
    std::printf("  %-34s %10.1f ms (PDF %.1f MB)\n", "our world through the worker", o,
                static_cast<double>(warm.size()) / 1e6);
    std::printf("  %-34s %10.1f ms (PDF %.1f MB)\n", "node reading the folder", t,
                static_cast<double>(peer_warm.find("bytes")->as_u64()) / 1e6);
    // Our time over node's, so lower is better: 150 ms against 100 ms gives 1.50.
    std::printf("  ratio %.2f (goal <= 1.5)\n", o / t);
    fs::remove_all(root);
    return 0;
}

// Formula batches: 200 mixed LaTeX formulas to SVG through our renderer (worker trips included)
// beside MathJax (mathjax-full tex2svg on node, timed in-process) on the same formulas, five
// interleaved rounds with fresh formulas each round (the engine memoises repeated documents);
// prints formulas per second of both, the median ratio, and the rate of the PNG form.

#include "typst_peer.hpp"
#include "vantle_typst/formula.hpp"

#include <filesystem>
#include <fstream>

namespace {

using namespace typst_bench;
namespace fs = std::filesystem;
using vantle_typst::render::FormulaOutput;
using vantle_typst::render::FormulaRequest;

// With an odd count the median is a value that was really measured, not a point between two.
constexpr int kRounds = 7;
constexpr int kFormulas = 200;

// A stand-in for the mitex package with the names the formulas below need.
constexpr std::string_view kScope =
    "(frac: (num, den) => $(num)/(den)$, mitexsqrt: (..args) => math.sqrt(args.pos().last()),"
    " pmatrix: (..args) => math.mat(delim: \"(\", ..args))";

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) die("write " + path.string());
}

// Formulas of round `round`, none seen in an earlier round; every other one inline.
std::vector<FormulaRequest> formulas(int round) {
    std::vector<FormulaRequest> out;
    for (int i = 0; i < kFormulas; ++i) {
        // Both numbers count from 1. Round 2 with i = 8 gives r = 3, n = 9 and the text x_{3}^{9}
        // + y_{9}; r sets the rounds apart and n the formulas within a round.
        const std::string r = std::to_string(round + 1), n = std::to_string(i + 1);
        std::string latex;
        switch (i % 8) {
            case 0: latex = "x_{" + r + "}^{" + n + "} + y_{" + n + "}"; break;
            case 1: latex = "\\frac{a_{" + n + "}}{b_{" + r + "}} + \\frac{1}{" + n + "}"; break;
            case 2: latex = "\\sqrt{x^{" + n + "} + " + r + "}"; break;
            case 3: latex = "\\sum_{k=1}^{" + n + "} k^{" + r + "}"; break;
            case 4: latex = "\\int_0^{" + n + "} e^{-" + r + " x} dx"; break;
            case 5: latex = "\\alpha_{" + n + "} + \\beta^{" + r + "} = \\gamma"; break;
            case 6: latex = "\\begin{pmatrix} " + n + " & " + r + " \\\\ " + r + " & " + n + " \\end{pmatrix}"; break;
            case 7: latex = "\\hat{x}_{" + n + "} \\cdot \\vec{v}_{" + r + "}"; break;
        }
        // Eight shapes and an even test mean that a shape keeps its mode in every batch: the even
        // cases are inline, the odd ones (fraction, sum, Greek letters, accents) are not.
        out.push_back({latex, static_cast<std::uint64_t>(i + 1), i % 2 == 0});
    }
    return out;
}

// Asks for the same formulas in the same order as our side gets them. The peer takes a display
// flag, the opposite of inline_, so the flag is negated here.
base::json::Value peer_request(const std::vector<FormulaRequest>& requests) {
    base::json::Array list;
    for (const auto& r : requests)
        list.push_back(base::json::Value::object({{"latex", r.latex}, {"display", !r.inline_}}));
    return base::json::Value::object({{"op", "tex2svg"}, {"formulas", base::json::Value(std::move(list))}});
}

}  // namespace

int main() {
    const auto settings = vantle_typst::engine::Settings::from_env();
    if (auto reason = vantle_typst::engine::unavailable_reason(settings)) die(*reason);
    if (!fs::exists(QUILLO_BENCH_DIR "/mathjax/node_modules/mathjax-full"))
        die("MathJax is missing: run scripts/setup.sh --bench");
    std::string tmpl = (fs::temp_directory_path() / "typst-formulas-XXXXXX").string();
    // mkdtemp fills in the X characters inside the string itself, hence the writable copy;
    // canonical then resolves symbolic links in the temporary path.
    const fs::path cache = fs::canonical(::mkdtemp(tmpl.data()));
    write_file(cache / "typst-packages/preview/mitex-0.2.7/typst.toml",
               "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\nauthors = [\"t\"]\n"
               "license = \"MIT\"\ndescription = \"t\"\n");
    write_file(cache / "typst-packages/preview/mitex-0.2.7/lib.typ",
               "#let mitex-scope = " + std::string(kScope) + "\n");

    vantle_typst::engine::Engine engine(settings);
    Peer mathjax(QUILLO_BENCH_DIR "/mathjax_peer.mjs");
    vantle_typst::render::RenderOptions svg;
    svg.cache_dir = cache;
    // The registry base is on the local machine, so a package missing from the cache is not
    // fetched from a public registry.
    svg.registry.base = "http://127.0.0.1:9";
    // Copied only after the cache and registry are set, so that the two forms differ in nothing
    // but the output.
    auto png = svg;
    png.output = FormulaOutput::PngDataUri;

    // Warm both sides on formulas of no round.
    const auto warm = formulas(kRounds + 1);
    if (vantle_typst::formula::render_formulas_batch(engine, warm, svg).size() != warm.size())
        die("warm-up batch lost formulas");
    mathjax.ask(peer_request(warm));

    std::vector<double> ours, theirs, ours_png, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const auto batch = formulas(round);
        double o = 0, t = 0;
        for (int side = 0; side < 2; ++side) {
            // True for our side: round 0 runs ours and then MathJax, round 1 the other way round,
            // so a slow drift of the machine does not favour one of them.
            if ((side == 0) == (round % 2 == 0)) {
                const auto t0 = Clock::now();
                const auto out = vantle_typst::formula::render_formulas_batch(engine, batch, svg);
                o = ms_since(t0);
                if (out.size() != batch.size()) die("our batch lost formulas");
            } else {
                const auto answer = mathjax.ask(peer_request(batch));
                // This is the time node measured itself, without the pipe and the JSON, while o
                // includes the trips to our worker.
                t = Peer::times(answer).front();
                if (answer.find("svgs")->as_u64() != batch.size() || answer.find("errors")->as_u64() != 0)
                    die("MathJax failed formulas");
            }
        }
        ours.push_back(o);
        theirs.push_back(t);
        // Time over time equals the ratio of the rates, since both sides had 200 formulas: t = 100
        // ms and o = 40 ms give 2.5. Taking it per round pairs measurements made close together.
        ratios.push_back(t / o);
        // The PNG form on formulas of its own, so it meets no memoised document either.
        const auto png_batch = formulas(100 + round);
        const auto t0 = Clock::now();
        if (vantle_typst::formula::render_formulas_batch(engine, png_batch, png).size() != png_batch.size())
            die("our PNG batch lost formulas");
        ours_png.push_back(ms_since(t0));
    }
    // 200 formulas in 50 ms give 200 / 0.05 = 4000 per second.
    const auto rate = [](double ms) { return kFormulas / (ms / 1000.0); };
    std::printf("%d formulas per batch, %d rounds, medians\n", kFormulas, kRounds);
    std::printf("  %-30s %10.1f ms %10.0f formulas/s\n", "ours, SVG (worker trips incl.)", median(ours),
                rate(median(ours)));
    std::printf("  %-30s %10.1f ms %10.0f formulas/s\n", "MathJax tex2svg (in node)", median(theirs),
                rate(median(theirs)));
    std::printf("  %-30s %10.1f ms %10.0f formulas/s\n", "ours, PNG data URIs", median(ours_png),
                rate(median(ours_png)));
    // This is the median of the per-round ratios, which can differ from the ratio of the two
    // medians printed above.
    std::printf("  rate ratio ours/MathJax %.2f (goal >= 2)\n", median(ratios));
    fs::remove_all(cache);
    return 0;
}

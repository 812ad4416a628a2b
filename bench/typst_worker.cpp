// The typesetting worker through its client against node calling the same library in-process:
// a 100 KB format job and an empty job (a version query), in interleaved rounds; prints the
// medians and their ratio, then the worker's resident size after 200 mixed jobs.

#include "typst_peer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vantle_typst::engine;
using namespace typst_bench;

constexpr int kRounds = 7;
constexpr int kFormatJobs = 5;
constexpr int kEmptyJobs = 200;

// About 100 KB of Typst markup in the shape the exporter writes: headings, paragraphs of text
// calls, lists, code, tables, math; spacing left untidy so the formatter has work.
std::string typst_document(std::size_t bytes) {
    std::string doc = "#set page(paper: \"a4\", margin: 21mm)\n#set text(font: (\"Libertinus Serif\",), size: 11pt)\n";
    // The size is tested only between sections, so the text ends with a whole section and runs
    // past bytes by no more than one.
    for (int section = 0; doc.size() < bytes; ++section) {
        doc += "= #text(\"Section " + std::to_string(section) + "\")\n\n";
        for (int p = 0; p < 3; ++p) {
            doc += "#text(\"Paragraph " + std::to_string(p) + " of section " + std::to_string(section) +
                   " with some words that run on for a while to fill a line or two of the page\")  "
                   "#strong[#text(\"bold\")]   #emph[#text(\"italic\")] #link(\"https://example.org\")[#text(\"a "
                   "link\")]\n\n";
        }
        doc +=
            "- #text(\"first item\")\n- #text(\"second item\")\n  - #text(\"nested item\")\n+ #text(\"ordered\")\n\n";
        // The doubled backslashes put \n into the Typst string as an escape, so the call stays on
        // one line of markup while the code it holds has three.
        doc += "#raw(block: true, lang: \"cpp\", \"int main() {\\n  return " + std::to_string(section) + ";\\n}\")\n\n";
        doc +=
            "#table(columns: (auto,auto), align: (left,right), [#text(\"a\")], [#text(\"b\")], "
            "[#text(\"c\")],[#text(\"d\")])\n\n";
        doc += "$ sum_(i=1)^n i = (n(n+1))/2 $\n\n";
    }
    return doc;
}

// Spells out the defaults of FormatConfig for the peer's format request. The names and values have
// to stay in step with what engine.format uses, or the two outputs may differ and main stops.
base::json::Value format_config() {
    const FormatConfig c;
    return base::json::Value::object({{"tab_spaces", c.tab_spaces},
                                      {"max_width", c.max_width},
                                      {"blank_lines_upper_bound", c.blank_lines_upper_bound},
                                      {"collapse_markup_spaces", c.collapse_markup_spaces},
                                      {"reorder_import_items", c.reorder_import_items},
                                      {"wrap_text", c.wrap_text}});
}

// Reads the Linux status file of the process word by word. A row other than VmRSS is skipped to
// its end, with key reused as scratch; for VmRSS the next word is the size, so "VmRSS: 204800 kB"
// gives 204800.
std::uint64_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
        std::getline(status, key);
    }
    return 0;
}

}  // namespace

int main() {
    const auto settings = Settings::from_env();
    if (auto reason = unavailable_reason(settings)) die(*reason);
    Engine engine(settings);
    Peer peer;
    const std::string doc = typst_document(100 * 1024);

    // This first answer is the reference: each timed format, ours or the peer's, has to give the
    // same text, so both sides are measured on equal work.
    auto warm = engine.format(doc);
    if (!warm) die(warm.error().display_chain());
    if (!engine.versions()) die("versions");

    std::vector<double> ours_format, peer_format, ours_empty, peer_empty;
    for (int round = 0; round < kRounds; ++round) {
        // Ours first in even rounds, the peer first in odd ones.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                for (int i = 0; i < kFormatJobs; ++i) {
                    const auto t0 = Clock::now();
                    auto out = engine.format(doc);
                    ours_format.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    // Checked after the sample is taken, so comparing 100 KB of text is not timed.
                    if (!out || out->text != warm->text) die("format answer differs");
                }
                // A short job needs more samples: 7 rounds of 200 give 1400, against 35 for the
                // format job.
                for (int i = 0; i < kEmptyJobs; ++i) {
                    const auto t0 = Clock::now();
                    if (!engine.versions()) die("versions");
                    ours_empty.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
            } else {
                // The repeats travel as one request with a count, and the times come from node
                // itself, so the pipe and the JSON do not enter its figures.
                auto f = peer.ask(base::json::Value::object(
                    {{"op", "format"}, {"text", doc}, {"config", format_config()}, {"n", kFormatJobs}}));
                if (f.find("text")->as_string() != warm->text) die("peer format answer differs");
                for (double ms : Peer::times(f)) peer_format.push_back(ms);
                auto e = peer.ask(base::json::Value::object({{"op", "empty"}, {"n", kEmptyJobs}}));
                for (double ms : Peer::times(e)) peer_empty.push_back(ms);
            }
        }
    }
    const double of = median(ours_format), pf = median(peer_format);
    const double oe = median(ours_empty), pe = median(peer_empty);
    std::printf("typst worker, %d rounds, medians (%zu KB document)\n", kRounds, doc.size() / 1024);
    std::printf("  %-22s %10s %10s %8s\n", "job", "client ms", "node ms", "ratio");
    std::printf("  %-22s %10.3f %10.3f %8.2f\n", "format 100 KB", of, pf, of / pf);
    // The client's figure includes the trip to the worker and node's does not, so the ratio column
    // holds a dash.
    std::printf("  %-22s %10.3f %10.4f %8s\n", "empty job", oe, pe, "-");

    // 200 mixed jobs, then the worker's resident size.
    std::vector<std::string> formulas;
    for (int i = 0; i < 20; ++i)
        formulas.push_back("\\frac{a_" + std::to_string(i) + "}{b} + \\sqrt{x^" + std::to_string(i) + "}");
    CompileJob pdf;
    // The first 20 KB, about a fifth of the document, keep the compile jobs small; the copy below
    // takes the same file and changes only the format.
    pdf.files.push_back({"main.typ", doc.substr(0, 20 * 1024) + "\n"});
    CompileJob svg = pdf;
    svg.format = OutputFormat::Svg;
    for (int i = 0; i < 200; ++i) {
        bool ok = true;
        // The four kinds take turns, 50 jobs each, so the size measured afterwards reflects
        // formatting, conversion and both compile jobs together.
        switch (i % 4) {
            case 0: ok = engine.format(doc).has_value(); break;
            case 1: ok = engine.convert(formulas).has_value(); break;
            case 2: ok = engine.compile(pdf).has_value(); break;
            case 3: ok = engine.compile(svg).has_value(); break;
        }
        if (!ok) die("mixed job " + std::to_string(i) + " failed");
    }
    const auto pid = engine.worker_pid();
    if (!pid) die("no worker");
    const std::uint64_t kib = resident_kib(*pid);
    std::printf("  resident size after 200 mixed jobs: %.1f MB (bound 512 MB)\n", static_cast<double>(kib) / 1024.0);
    // The size is in KiB, so the bound is 512 * 1024 = 524 288. Below it the exit status is 0,
    // otherwise 1, which lets a script act on the result.
    return kib < 512 * 1024 ? 0 : 1;
}

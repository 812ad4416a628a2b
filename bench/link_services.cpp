// The editor's link services of a running `quillo httpd` over a workspace of 10,000 notes holding
// 50,000 wiki links, beside their peers in the same run, rounds taking turns, medians:
// - backlinks of one note (every link of the workspace resolved from the index) beside
//   `rg -F -c "[["` reading the same notes, which is what the index saves (goal: faster than rg);
// - link completion, p50 and p99 of requests for varied terms, beside `fzf --filter` with the
//   same terms on the 10,000 "title · path" lines (goal: p50 below fzf's).
//   build/bench/bench_link_services

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/proc/proc.hpp"
#include "support/quillo_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10'000;
// Used both to write the links and to print their total, so the two cannot drift apart.
constexpr int kLinksPerNote = 5;
constexpr int kBacklinkRounds = 7;
constexpr int kCompletionRounds = 101;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_link_services: %s\n", why.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Picks a sample by rounding the index down, without interpolating: of 101 samples, 0.5 takes
// index 50 and 0.99 index 99, the second largest. The vector must not be empty, since size() - 1
// would wrap.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before anyone reads it.
    std::ofstream(file, std::ios::binary) << text;
}

// Integer division fills the folders in sequence: note 250 lies in folder2/note250.md.
std::string rel_of(int i) { return "folder" + std::to_string(i / 100) + "/note" + std::to_string(i) + ".md"; }
// Front matter, links and the fzf lines all take the title from here; links resolve by title only
// while these agree.
std::string title_of(int i) { return "Note " + std::to_string(i); }

// Notes of about 2 KB in folders of 100, each linking five others by title; note 0 is linked by
// the notes whose links land on it.
std::vector<std::string> write_workspace(const fs::path& root) {
    write(root / "__vantle/vantle.yaml", "");
    std::vector<std::string> lines;
    for (int i = 0; i < kNotes; ++i) {
        std::string text = "---\nid: note" + std::to_string(i) + "\ntitle: " + title_of(i) +
                           "\ncreated_at: 2024-01-01T00:00:00Z\nupdated_at: 2024-02-01T00:00:00Z\n---\n\n# " +
                           title_of(i) + "\n\n";
        for (int k = 1; k <= kLinksPerNote; ++k) {
            // 7919 shares no factor with 10,000, so for each k the targets run through every note
            // once. Each note, note 0 included, is therefore linked exactly five times, and the
            // five targets of one note differ. For example, i = 0 and k = 1 gives 4729. The
            // largest product is about 79 million, well within int. Changing kNotes to a multiple
            // of 7919 would break this spread.
            const int target = (i * 7919 + k * 104729) % kNotes;
            text += "A paragraph with *emphasis*, `code` and words about the garden and the river, then a link to [[" +
                    title_of(target) + "]] and more words after it.\n\n";
        }
        text += "Closing words of the note, a few of them, enough to make a paragraph of its own.\n";
        write(root / rel_of(i), text);
        lines.push_back(title_of(i) + " · " + rel_of(i));
    }
    return lines;
}

struct Service {
    // Must stay declared before base, whose initializer asks it for the port; members are
    // initialized in declaration order.
    test_support::ServerProcess server{{"VNKN_LOG=", "NO_COLOR=1"}};
    std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/api";

    // Sends a form and returns the "data" member of the answer; a failed request, another status
    // than 200 or unparsable JSON ends the benchmark. Callers time the whole call, so HTTP and
    // JSON parsing count as part of our side.
    Value post(const std::string& route, const Value& body) const {
        auto r = base::http::post(base + route, body.dump(), "application/json");
        if (!r || r->status != 200) die(route + " failed: " + (r ? r->body : r.error().display_chain()));
        auto v = base::json::parse(r->body);
        if (!v) die(route + ": answer is no JSON");
        // find points into v, which dies on return, so the member is handed back by value.
        return *v->find("data");
    }
};

void backlinks(const Service& s, const fs::path& root) {
    const Value form = Value::object({{"workDir", root.string()}, {"targetFile", rel_of(0)}});
    // -F takes the brackets literally, where a regular expression would see an unclosed character
    // class. -c prints one line for each file with a match, which is what the line count below
    // relies on.
    const std::vector<std::string> argv{"rg", "-F", "-c", "-g", "*.md", "[[", root.string()};
    std::vector<double> ours, theirs, ratios;
    std::uint64_t found = 0;
    std::size_t files = 0;
    for (int round = 0; round < kBacklinkRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const auto t0 = Clock::now();
            // Even rounds run ours first, odd rounds rg first, so neither side always profits from
            // what the other left warm.
            if ((side == 0) == (round % 2 == 0)) {
                found = s.post("/workspace/backlinks", form).find("total")->as_u64();
                ours.push_back(ms_since(t0));
            } else {
                auto r = base::proc::run({.argv = argv});
                if (!r || !r->success()) die("rg failed");
                // Counting the lines falls inside rg's time, as parsing the answer falls inside
                // ours.
                files = static_cast<std::size_t>(std::count(r->out.begin(), r->out.end(), '\n'));
                theirs.push_back(ms_since(t0));
            }
        }
        // Both sides have run once by now, so the two last samples belong to the same round and a
        // slow spell of the machine weighs on both.
        ratios.push_back(theirs.back() / ours.back());
    }
    // A fast but empty answer would make the timing meaningless, so it ends the run.
    if (found == 0) die("note 0 has no backlinks");
    // Every note holds links, so rg must report all 10,000; fewer means it skipped files and had
    // less work.
    if (files != static_cast<std::size_t>(kNotes)) die("rg counted " + std::to_string(files) + " files");
    std::printf(
        "backlinks of one note (%llu links found among %d): ours %.1f ms, rg -F -c \"[[\" %.1f ms, "
        "rg/ours %.2f (goal > 1)\n",
        static_cast<unsigned long long>(found), kNotes * kLinksPerNote, quantile(ours, 0.5), quantile(theirs, 0.5),
        quantile(ratios, 0.5));
}

void completion(const Service& s, const fs::path& root, const std::vector<std::string>& lines) {
    // The candidate lines are joined once, ahead of the clock; fzf is still charged for starting
    // and reading them.
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    std::vector<double> ours, theirs;
    for (int round = 0; round < kCompletionRounds; ++round) {
        // 37 shares no factor with 1,000, so the 101 terms all differ: round 1 asks for "note 37",
        // round 28 for "note 36".
        const std::string term = "note " + std::to_string((round * 37) % 1000);
        const Value form = Value::object(
            {{"workDir", root.string()}, {"keyword", "[[" + term}, {"fromFile", rel_of(1)}, {"kind", "wiki"}});
        for (int side = 0; side < 2; ++side) {
            const auto t0 = Clock::now();
            if ((side == 0) == (round % 2 == 0)) {
                // Each side only has to find something; the two lists are not compared, since the
                // rankings may differ.
                if (s.post("/workspace/completion/link", form).find("items")->as_array().empty())
                    die("no completion for " + term);
                ours.push_back(ms_since(t0));
            } else {
                auto r = base::proc::run({.argv = {"fzf", "--filter", term}, .input = input});
                if (!r || !r->success() || r->out.empty()) die("fzf found nothing for " + term);
                theirs.push_back(ms_since(t0));
            }
        }
    }
    // Here the ratio is one median over the other, not the median of per-round ratios that
    // backlinks() prints.
    std::printf(
        "link completion over HTTP: p50 %.2f ms, p99 %.2f ms; fzf --filter: p50 %.2f ms, p99 %.2f ms; "
        "p50 fzf/ours %.2f (goal > 1)\n",
        quantile(ours, 0.5), quantile(ours, 0.99), quantile(theirs, 0.5), quantile(theirs, 0.99),
        quantile(theirs, 0.5) / quantile(ours, 0.5));
}

}  // namespace

int main() {
    // Declared before the service, so the folder is destroyed after it and outlives the server
    // that works on it.
    test_support::TempDir ws("quillo-bench-links");
    const auto lines = write_workspace(ws.path());
    Service s;
    // Opening the workspace happens outside both measurements, so its cost is in neither result.
    s.post("/workspace/open", Value::object({{"workDir", ws.path().string()}}));
    backlinks(s, ws.path());
    completion(s, ws.path(), lines);
}

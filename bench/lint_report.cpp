// The workspace lint report over 10,000 generated notes in 100 folders (front matter with ids,
// slugs and dates, some ids missing or repeated, some slugs repeated; five wiki links per note, one
// in twenty leading nowhere), cold (a fresh report each round, nothing kept between rounds), beside
// PyYAML reading every note's front matter and finding the repeated ids and slugs
// (bench/lint_report_pyyaml.py), rounds taking turns, the counts of both compared. The same report
// over 2,500 notes shows how the time grows, and the front-matter half alone (MetaLintBatch::scan
// and lint_all) stands beside the peer, which does only that. The post index the links resolve
// against is loaded before the clock, as an open workspace holds it. Prints the medians and their
// ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/time/time.hpp"
#include "peer_json.hpp"
#include "peer_output.hpp"
#include "vantle_publish/lint.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish/workspace_lint.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/post_parse.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kBench = "lint_report";
// Notes are dealt out by remainder, so 10,000 notes put 100 in each folder and 2,500 notes put 25.
constexpr int kFolders = 100;
constexpr int kRounds = 7;

// What the generator planted, tallied while the notes are written. It counts one per repeating
// note, not two per pair, and the report's issues are held to the same count.
struct Expected {
    std::uint64_t duplicate_ids = 0;
    std::uint64_t duplicate_slugs = 0;
};

std::string folder_of(int i) { return "d" + std::to_string(i % kFolders); }

// Returns the text of note i and adds its planted repeats to expected, so it must be called
// exactly once per note. Everything follows from i and notes, which makes each run's workspace the
// same.
std::string note_text(int i, int notes, Expected& expected) {
    std::string front = "---\n";
    // One note in fifty gets no id: 200 of the 10,000.
    if (i % 50 != 7) {
        // A repeat borrows the id of the note before it, as 102 takes n101. The second condition
        // covers a predecessor without an id, where nothing would be repeated: 4757 has none, so
        // 4758 keeps its own. The predecessor is never a repeat itself, so ids are shared by pairs
        // at most.
        const bool repeat = i % 97 == 5 && (i - 1) % 50 != 7;
        front += "id: n" + std::to_string(repeat ? i - 1 : i) + "\n";
        expected.duplicate_ids += repeat;
    }
    // Every 53rd note, from 11 on, takes the slug of the note two before it, as 64 takes s62. That
    // note never repeats a slug itself, so these are pairs too.
    const bool slug_repeat = i % 53 == 11;
    front += "slug: s" + std::to_string(slug_repeat ? i - 2 : i) + "\n";
    expected.duplicate_slugs += slug_repeat;
    front += "title: Note " + std::to_string(i) + "\ntags: [garden, notes]\n";
    // Months run from 01 to 09 and days from 10 to 19, so each date is valid and earlier than the
    // updated_at below. Note 25 gets 2024-08-15.
    front += "created_at: 2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T08:30:00+08:00\n";
    if (i % 3 == 0) front += "updated_at: 2024-10-01T09:00:00+08:00\n";
    front += "---\n\n";
    std::string body = "# Note " + std::to_string(i) + "\n\n";
    for (int k = 1; k <= 5; ++k) {
        const int target = (i * 31 + k * 17) % notes;
        std::string link;
        // Over 10,000 notes this makes 2,500 of the 50,000 links dead. Note and link number go
        // into the target, so each dead link names something different: note 18 holds "Missing
        // 18-2".
        if ((i + k) % 20 == 0)
            link = "[[Missing " + std::to_string(i) + "-" + std::to_string(k) + "]]";
        else if (k % 2 == 0)
            link = "[[Note " + std::to_string(target) + "]]";
        else
            link = "[[/" + folder_of(target) + "/n" + std::to_string(target) + ".md]]";
        body += "Paragraph " + std::to_string(k) + " of the note, with words to read around the link " + link +
                " and a little more text after it, as notes have.\n\n";
    }
    // If links inside code ever came to be counted, the unresolved total would grow, as no note
    // bears this title.
    body += "```\n[[not a link in code]]\n```\n";
    return front + body;
}

// The same notes held twice: as files under root, which the report and the peer read, and as posts
// in the runtime's index, which the links resolve against.
struct Workspace {
    fs::path root;
    Expected expected;
    std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime> runtime;
};

Workspace make_workspace(const fs::path& root, int notes) {
    // Files left by an earlier run would be linted as well and upset the planted counts.
    fs::remove_all(root);
    Workspace ws{root, {}, nullptr};
    vantle_publish::serve::ServeArgs args;
    args.work_dir = root.string();
    fs::create_directories(root);
    // The runtime is made while the folder is still empty; the posts come from the upserts in the
    // loop.
    auto runtime = vantle_publish::publish_runtime::PublishRuntime::from_filesystem(args);
    if (!runtime) bench_support::die(kBench, runtime.error().display_chain());
    ws.runtime = *runtime;
    for (int i = 0; i < notes; ++i) {
        const std::string rel = folder_of(i) + "/n" + std::to_string(i) + ".md";
        fs::create_directories(root / folder_of(i));
        // One text goes both to disk and to the parser, so the index cannot disagree with the
        // files.
        const std::string text = note_text(i, notes, ws.expected);
        std::ofstream(root / rel, std::ios::binary) << text;
        vantle_publish_core::post_parse::MarkdownPostInput in;
        in.source = text;
        // The leading slash gives the path the form that the path links use, as in /d5/n5.md.
        in.logical_path = "/" + rel;
        in.default_title = "n" + std::to_string(i);
        in.time_zone = base::time::Zone::utc();
        auto post = vantle_publish_core::post_parse::parse_markdown_post(in);
        if (!post) bench_support::die(kBench, post.error().display_chain());
        ws.runtime->index()->upsert_post(std::move(*post), {});
    }
    return ws;
}

struct Counts {
    std::uint64_t duplicate_ids = 0;
    std::uint64_t duplicate_slugs = 0;
    std::uint64_t unresolved = 0;
};

// Times one full report and tallies its issues by code into counts, overwriting what an earlier
// round left there.
double run_ours(const Workspace& ws, Counts& counts) {
    const auto start = Clock::now();
    auto report = vantle_publish::workspace_lint::collect_workspace_lint(ws.root, std::nullopt, 1, ws.runtime->engine());
    // The clock stops before the error check and the tally, so only collect_workspace_lint is
    // charged.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!report) bench_support::die(kBench, report.error().display_chain());
    counts = {};
    for (const auto& file : report->files) {
        for (const auto& issue : file.issues) {
            // Each comparison yields 0 or 1, so an issue adds to one tally at most and other codes
            // are passed over.
            counts.duplicate_ids += issue.code == "meta.id.duplicate";
            counts.duplicate_slugs += issue.code == "meta.slug.duplicate";
            counts.unresolved += issue.code == "inner-link.unresolved";
        }
    }
    return seconds;
}

// The front-matter half of the report alone: the scan and the rules.
double run_front_matter(const Workspace& ws) {
    const auto start = Clock::now();
    auto batch = vantle_publish::lint::MetaLintBatch::scan(ws.root, std::nullopt);
    if (!batch) bench_support::die(kBench, batch.error().display_chain());
    // The rules run over what the scan collected, so the order is fixed. Their findings are not
    // checked here; run_ours has already checked the repeats over the same notes.
    batch->lint_all();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Averages the two middle samples when the count is even; for the 7 rounds it is sorted element 3.
// Needs at least one sample.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "quillo-bench-lint-report";
    // Both workspaces are written and indexed before the first round and only read by the measured
    // runs after it.
    const Workspace large = make_workspace(dir / "large", 10000);
    const Workspace small = make_workspace(dir / "small", 2500);
    const std::string script = std::string(QUILLO_BENCH_DIR) + "/lint_report_pyyaml.py";

    std::vector<double> ours, theirs, ratios, ours_small, front_matter;
    Counts counts;
    for (int round = 0; round < kRounds; ++round) {
        const double mine = run_ours(large, counts);
        // Checked against the planted counts first and against the peer's below, so a round is
        // kept only when all three agree.
        if (counts.duplicate_ids != large.expected.duplicate_ids ||
            counts.duplicate_slugs != large.expected.duplicate_slugs)
            bench_support::die(kBench, "unexpected report: " + std::to_string(counts.duplicate_ids) + " repeated ids, " +
                                           std::to_string(counts.duplicate_slugs) + " repeated slugs");
        // Debian's interpreter, which holds the python3-yaml package.
        auto peer = bench_support::peer_json({"/usr/bin/python3", script, large.root.string()});
        if (!peer) bench_support::die(kBench, "the PyYAML peer failed (is python3-yaml installed?)");
        const auto* seconds = peer->find("seconds");
        const auto* notes = peer->find("notes");
        const auto* ids = peer->find("duplicate_ids");
        const auto* slugs = peer->find("duplicate_slugs");
        // The null checks come first and short-circuit, so the values are read only when all four
        // members exist. The note count shows that the peer read the whole workspace.
        if (!seconds || !notes || !ids || !slugs || notes->as_u64() != 10000 ||
            ids->as_u64() != counts.duplicate_ids || slugs->as_u64() != counts.duplicate_slugs)
            bench_support::die(kBench, "the peer's answer differs: " + peer->dump());
        ours.push_back(mine);
        // This is the time the peer reports for itself, not the life of its process as seen from
        // here.
        theirs.push_back(seconds->as_f64());
        // Formed within a round, so a slow spell tends to touch both times. A ratio of 12 means
        // the peer took twelve times as long.
        ratios.push_back(seconds->as_f64() / mine);
        front_matter.push_back(run_front_matter(large));
        // Needed only as an argument: the small workspace serves for its time, and its counts are
        // not compared.
        Counts small_counts;
        ours_small.push_back(run_ours(small, small_counts));
    }
    std::printf("lint report over 10,000 notes (%llu repeated ids, %llu repeated slugs, %llu unresolved links)\n",
                static_cast<unsigned long long>(counts.duplicate_ids),
                static_cast<unsigned long long>(counts.duplicate_slugs),
                static_cast<unsigned long long>(counts.unresolved));
    std::printf("%-52s %10s\n", "", "ms");
    // Samples are in seconds, hence the factor 1e3 for the millisecond column.
    std::printf("%-52s %10.1f\n", "ours (collect_workspace_lint: front matter + links)", median(ours) * 1e3);
    std::printf("%-52s %10.1f\n", "ours, front matter alone (MetaLintBatch)", median(front_matter) * 1e3);
    std::printf("%-52s %10.1f\n", "PyYAML (front matter, repeated ids and slugs)", median(theirs) * 1e3);
    std::printf("ratio PyYAML / ours: %.1f (median over %d interleaved rounds; goal >= 5)\n", median(ratios), kRounds);
    // Four times the notes would take 4x if growth were strictly linear. The limits are only
    // printed: missing one does not change the exit code.
    std::printf("ours over 2,500 notes: %.1f ms; 10,000 / 2,500: %.2fx the time (linear: at most 5x)\n",
                median(ours_small) * 1e3, median(ours) / median(ours_small));
    fs::remove_all(dir);
}

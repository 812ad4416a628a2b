// POST /api/workspace/meta of a running `quillo httpd` over workspaces of 1,000 and 10,000 notes:
// each request prepares an index-only runtime of its own, which starts from the index snapshot
// the open workspace wrote. Beside it, in the same run and in interleaved rounds (who goes first
// alternates, over an even number of rounds, so each side goes first as often as the other), the
// same request with the snapshot deleted first: a full parse of every note, the peer. Before each
// timed request the bench waits until no thread of the server runs, so that what the request
// before it left running (its runtime and scan freed on the blocking pool) has ended, for both
// sides alike. Prints ms per request of both, the ratio (goal: with the snapshot at most a fifth of the
// full parse) with the range of the per-round ratios, and the growth from 1,000 to 10,000 notes
// (goal: linear, at most 10x), after the processors and the load.
//   build/bench/bench_workspace_meta

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "linked_notes.hpp"
#include "process_threads_idle.hpp"
#include "run_conditions.hpp"
#include "support/quillo_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 8;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_workspace_meta: %s\n", why.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t half = v.size() / 2;
    return v.size() % 2 == 1 ? v[half] : (v[half - 1] + v[half]) / 2;
}

struct Figures {
    double with_snapshot_ms;
    double full_parse_ms;
    double lowest_ratio, highest_ratio;  // of the rounds
};

Figures measure(int notes) {
    test_support::TempDir ws("quillo-bench-meta");
    bench_support::write_linked_notes(ws.path(), notes);
    test_support::ServerProcess server({"VNKN_LOG=", "NO_COLOR=1"});
    const base::json::Value dir = base::json::Value::object({{"workDir", ws.path().string()}});
    const std::string open =
        test_support::request("POST", "/api/workspace/open", "Content-Type: application/json\r\n", dir.dump());
    test_support::RawClient client(server.port());
    client.send(open);
    auto opened = client.read_response(false, std::chrono::minutes(5));
    if (!opened || opened->status != 200) die("open failed: " + (opened ? opened->body : std::string("no answer")));

    const fs::path snapshot = ws.path() / "__vantle/cache/index-snapshot.json";
    if (!test_support::wait_for([&] { return fs::is_regular_file(snapshot); }, std::chrono::minutes(2)))
        die("no index snapshot was written");
    const fs::path kept = ws.path() / "snapshot-copy.json";
    fs::copy_file(snapshot, kept);

    const std::string meta = test_support::request(
        "POST", "/api/workspace/meta", "Content-Type: application/json\r\n",
        base::json::Value::object({{"workDir", ws.path().string()}, {"path", "folder0/note1.md"}}).dump());
    auto timed = [&] {
        if (!bench_support::wait_process_threads_idle(server.child().pid(), std::chrono::seconds(30)))
            die("the server did not come to rest");
        const auto start = Clock::now();
        client.send(meta);
        auto r = client.read_response(false, std::chrono::minutes(5));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!r || r->status != 200 || r->body.find("\"title\":\"Note 1\"") == std::string::npos)
            die("meta failed: " + (r ? r->body : std::string("no answer")));
        return ms;
    };
    auto with_snapshot = [&] {
        fs::copy_file(kept, snapshot, fs::copy_options::overwrite_existing);
        return timed();
    };
    auto without_snapshot = [&] {
        fs::remove(snapshot);
        return timed();
    };
    std::vector<double> warm, cold;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            warm.push_back(with_snapshot());
            cold.push_back(without_snapshot());
        } else {
            cold.push_back(without_snapshot());
            warm.push_back(with_snapshot());
        }
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < warm.size(); ++i) ratios.push_back(warm[i] / cold[i]);
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    return {median(warm), median(cold), *lo, *hi};
}

}  // namespace

int main() {
    bench_support::print_run_conditions();
    const Figures small = measure(1000);
    const Figures large = measure(10000);
    for (auto [notes, f] : {std::pair{1000, small}, std::pair{10000, large}}) {
        std::printf(
            "%6d notes: with snapshot %8.1f ms/request, full parse %8.1f ms/request, ratio %.3f, rounds %.3f-%.3f "
            "(goal <= 0.2)\n",
            notes, f.with_snapshot_ms, f.full_parse_ms, f.with_snapshot_ms / f.full_parse_ms, f.lowest_ratio,
            f.highest_ratio);
    }
    std::printf("10,000 / 1,000 notes with snapshot: %.2fx (goal: linear, <= 10x)\n",
                large.with_snapshot_ms / small.with_snapshot_ms);
}

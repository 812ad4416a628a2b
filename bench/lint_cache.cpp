// POST /api/workspace/lint of a running `quillo httpd` over a workspace of 10,000 notes: a request
// the lint cache answers beside one it computes (the cache emptied before it, untimed, by a lint fix
// that selects nothing). The hit answers the report just computed, compared. Each round empties the cache, then
// times a computing request and a hit after it. Prints the median ms per request of both and their
// ratio (goal: a hit at least 1,000 times cheaper), and beside them a status request, the floor of
// any request on the open workspace.
// The first request after a computation finds the processors the computation left idle asleep,
// whatever it asks: so each round also computes the report once more and times a status request
// right after it, the floor of the first hit, printed beside it (medians and the rounds' range).
//   build/bench/bench_lint_cache

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "support/quillo_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10000;
constexpr int kRounds = 9;
constexpr int kHitsAfterTheFirst = 10;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_lint_cache: %s\n", why.c_str());
    std::exit(1);
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Notes of about 4 KB in folders of 100 with wiki links; one in a hundred lacks its id, one in a
// hundred links to a note that does not exist.
void write_workspace(const fs::path& root) {
    write(root / "__vantle/vantle.yaml", "");
    for (int i = 0; i < kNotes; ++i) {
        const std::string n = std::to_string(i);
        std::string text = "---\n" + (i % 100 == 7 ? std::string() : "id: note" + n + "\n") + "title: Note " + n +
                           "\ncreated_at: 2024-01-02T03:04:05+08:00\n---\n\n# Note " + n + "\n\n";
        for (int p = 0; p < 40; ++p)
            text += "A paragraph with *emphasis*, `code` and a link to [[Note " + std::to_string((i + p + 1) % kNotes) +
                    "]].\n\n";
        if (i % 100 == 3) text += "A link to [[Nowhere " + n + "]].\n";
        write(root / ("folder" + std::to_string(i / 100)) / ("note" + n + ".md"), text);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    test_support::TempDir ws("quillo-bench-lint");
    write_workspace(ws.path());
    test_support::ServerProcess server({"VNKN_LOG=", "NO_COLOR=1"});
    test_support::RawClient client(server.port());
    auto post = [&](const std::string& route, const Value& body) {
        client.send(test_support::request("POST", route, "Content-Type: application/json\r\n", body.dump()));
        auto r = client.read_response(false, std::chrono::minutes(5));
        if (!r || r->status != 200) die(route + " failed: " + (r ? r->body : std::string("no answer")));
        return r->body;
    };
    const Value dir = Value::object({{"workDir", ws.path().string()}});
    post("/api/workspace/open", dir);
    const Value nothing = Value::object({{"workDir", ws.path().string()}, {"scope", "nothing"}});

    // A computed report draws new ids for the notes without one, so each hit is compared with the
    // report computed just before it.
    std::string expected;
    auto timed = [&](bool computed) {
        const auto start = Clock::now();
        std::string body = post("/api/workspace/lint", dir);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (computed)
            expected = std::move(body);
        else if (body != expected)
            die("the hit answers another report");
        return ms;
    };
    // The floor of a request on the open workspace: the status, which reads two counters.
    auto status = [&] {
        const auto start = Clock::now();
        post("/api/workspace/status", dir);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> first_hits, hits, misses, floors, first_floors;
    for (int round = 0; round < kRounds; ++round) {
        post("/api/workspace/lint/fix", nothing);  // empties the cache
        misses.push_back(timed(true));
        first_hits.push_back(timed(false));
        for (int i = 0; i < kHitsAfterTheFirst; ++i) hits.push_back(timed(false));
        floors.push_back(status());
        post("/api/workspace/lint/fix", nothing);
        misses.push_back(timed(true));
        first_floors.push_back(status());
    }
    if (expected.find("inner-link.unresolved") == std::string::npos) die("the report holds no link issue");
    const double first_hit = median(first_hits);
    const double hit = median(hits);
    const double miss = median(misses);
    const auto [fewest, most] = std::minmax_element(first_hits.begin(), first_hits.end());
    const auto [first_floor_low, first_floor_high] = std::minmax_element(first_floors.begin(), first_floors.end());
    std::printf(
        "%d notes: miss %8.1f ms/request; cache hit %8.3f ms/request, miss / hit %.0fx (goal >= 1000x); "
        "the first hit after a miss %8.3f ms/request (%.3f-%.3f), miss / first hit %.0fx; a status request %.3f ms, "
        "the first status request after a miss %.3f ms (%.3f-%.3f); the report %zu bytes\n",
        kNotes, miss, hit, miss / hit, first_hit, *fewest, *most, miss / first_hit, median(floors),
        median(first_floors), *first_floor_low, *first_floor_high, expected.size());
}

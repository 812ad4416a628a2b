// The template function `script`: one call (arguments in, an object out) in a fresh global,
// beside node running the same script with the same arguments through vm.runInNewContext
// (bench/js_script_node.js). Rounds of both alternate; each prints its call rate; the median
// ratio is printed and the two results are checked to be the same value. Node is skipped when
// it is not installed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "peer_json.hpp"
#include "tpls/vexa/func_script.hpp"

namespace {

using base::json::Value;

// The result is the value of the last expression. Its parentheses matter: without them the braces
// would open a block and not an object. sort works in place, so slice first copies items and keeps
// their order.
constexpr const char* script_source = R"(
const items = args.items.map((x, i) => ({
  id: x.id,
  title: x.title.toUpperCase(),
  score: x.n * 2 + i,
  tags: x.tags.filter((t) => t !== 'skip'),
}));
({
  count: items.length,
  total: items.reduce((s, x) => s + x.score, 0),
  titles: items.map((x) => x.title).join('|'),
  top: items.slice().sort((a, b) => b.score - a.score).slice(0, 3),
})
)";

// n is spread by (i * 37) % 101 so that the sort has work to do: item 1 has n = 37 and score 37 *
// 2 + 1 = 75, item 19 has n = 97 and score 213. The three highest scores belong to items 19, 8 and
// 16. The script doesn't read site.
Value call_args() {
    base::json::Array items;
    for (int i = 0; i < 20; ++i)
        items.push_back(Value::object({{"id", i},
                                       {"title", "post number " + std::to_string(i)},
                                       {"n", (i * 37) % 101},
                                       {"tags", Value::array({"a", "skip", "t" + std::to_string(i % 4)})}}));
    return Value::object({{"items", Value(std::move(items))}, {"site", "bench"}});
}

::vexa::Args vexa_args() {
    ::vexa::Args args;
    // The source travels as the argument content, beside the values the script works on; each
    // top-level key of call_args becomes an argument of its own.
    args.set("content", script_source);
    const Value values = call_args();
    for (const auto& [k, v] : values.as_object()) args.set(k, v);
    return args;
}

// One instance, built on first use, serves both the benchmark loop and the timed rounds, so
// constructing it is not part of the cost of every call.
const tpls::vexa::FuncScript& function() {
    static const tpls::vexa::FuncScript fn(std::make_shared<tpls::shared_context::SharedContext>());
    return fn;
}

void BM_ScriptCall(benchmark::State& state) {
    const auto args = vexa_args();
    // The arguments are built before the loop, so the time covers the call and the release of its
    // result.
    for (auto _ : state) benchmark::DoNotOptimize(function().call(args));
}
BENCHMARK(BM_ScriptCall)->Unit(benchmark::kMicrosecond);

struct Round {
    double rate = 0;
    Value result;
};

// The deadline is checked before each call, so the last one may run past it. The rate therefore
// divides by the time really spent: 5,000 calls that end after 1.002 s count as 4,990 per second.
Round our_round(double seconds) {
    const auto args = vexa_args();
    Round round;
    std::size_t calls = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        auto out = function().call(args);
        // A failing script ends the process, because its calls can't be compared with node's.
        if (!out) {
            std::fprintf(stderr, "script failed: %s\n", out.error().display_chain().c_str());
            std::exit(1);
        }
        round.result = std::move(*out);
        ++calls;
    }
    round.rate = calls / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return round;
}

// Expects script.js and args.json in dir already. A peer that can't be run or leaves out a field
// gives nullopt, which the caller reports as node not being available.
std::optional<Round> node_round(double seconds, const std::filesystem::path& dir) {
    auto parsed =
        bench_support::peer_json({"node", (std::filesystem::path(QUILLO_BENCH_DIR) / "js_script_node.js").string(),
                                  (dir / "script.js").string(), (dir / "args.json").string(), std::to_string(seconds)});
    if (!parsed) return std::nullopt;
    const Value* calls = parsed->find("calls");
    const Value* elapsed = parsed->find("elapsed");
    const Value* result = parsed->find("result");
    if (!calls || !elapsed || !result) return std::nullopt;
    // The rate uses the peer's own elapsed time, so starting the node process isn't charged to it.
    // The result is copied out because parsed ends with this function.
    return Round{calls->as_f64() / elapsed->as_f64(), *result};
}

bool same_value(const Value& a, const Value& b) { return a == b; }

void compare_with_node() {
    const auto dir = std::filesystem::temp_directory_path() / "quillo-bench-js-script";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.js") << script_source;
    std::ofstream(dir / "args.json") << call_args().dump();
    std::vector<double> ratios;
    // The sides take turns, one second each, so a slow spell of the machine tends to hit both
    // halves of a ratio. Of the five sorted ratios, index 2 is the median.
    for (int round = 0; round < 5; ++round) {
        Round ours = our_round(1.0);
        auto theirs = node_round(1.0, dir);
        if (!theirs) {
            std::printf("script calls/s: %.0f\nnode: not available, skipped\n", ours.rate);
            return;
        }
        // Checked in every round, before the ratio is recorded: a speed comparison says nothing if
        // the two engines computed different values.
        if (!same_value(ours.result, theirs->result)) {
            std::printf("results differ:\n ours %s\n node %s\n", ours.result.dump().c_str(),
                        theirs->result.dump().c_str());
            std::exit(1);
        }
        ratios.push_back(ours.rate / theirs->rate);
        std::printf("round %d: script %.0f calls/s, node vm.runInNewContext %.0f calls/s, ratio %.2f\n", round + 1,
                    ours.rate, theirs->rate, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (script / node): %.2f\n", ratios[ratios.size() / 2]);
    std::filesystem::remove_all(dir);
}

}  // namespace

// The comparison with node runs after the registered benchmarks, whichever of them the command
// line filter selected.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    compare_with_node();
    benchmark::Shutdown();
    return 0;
}

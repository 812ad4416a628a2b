// The render pool at its defaults (4 workers, 8 slots each, 8 CPU permits): 10,000 page tasks
// with 20 KB of page data through `render`, 64 in flight, beside node running the same script
// with the same generated wrapper per task on a worker_threads pool of 4
// (bench/js_render_pool_node.mjs). Both sides give every task a fresh request id, so each wrapper
// is a new source to compile. Rounds alternate; tasks per second, p50 and p99 latency, the
// median ratio and the resident memory of the booted pool are printed, and the pages of both
// sides are checked to be the same. Node is skipped when it is not installed.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/async/await.hpp"
#include "base/async/runtime.hpp"
#include "base/json/reader.hpp"
#include "base/utils/utils.hpp"
#include "peer_json.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/js_render/render_async.hpp"
#include "vantle_publish_core/js_render/wire.hpp"

namespace {

namespace jr = vantle_publish_core::js_render;
using base::json::Value;

// Tasks of one round, shared by all clients together and not a count per client. node_round passes
// both constants on as arguments, so the two sides run the same load from these two values.
constexpr std::size_t task_count = 10'000;
constexpr std::size_t in_flight = 64;

const char* script = R"JS(
const esc = (t) => String(t).replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
export async function renderPage(name, data) {
  const items = data.posts.map((p) => `<li><a href="${esc(p.url)}">${esc(p.title)}</a> <span>${p.tags.map(esc).join(', ')}</span><p>${esc(p.summary)}</p></li>`);
  return `<html><head><title>${esc(data.title)}</title></head><body><h1>${esc(name)}: ${esc(data.title)}</h1><ul>${items.join('')}</ul></body></html>`;
}
export function renderDcard() { return ''; }
export function ping() {}
)JS";

// Adds posts until the serialized array alone reaches 20 * 1024 = 20,480 bytes, so the whole
// object comes out slightly larger. The array is serialized again for every size check, which is
// acceptable because main builds the data once, before anything is timed.
base::json::Object page_data() {
    base::json::Array posts;
    for (int i = 0; Value(posts).dump().size() < 20 * 1024; ++i)
        posts.push_back(
            Value::object({{"title", "A <walk> through the garden of forking paths, part " + std::to_string(i)},
                           {"url", "/posts/" + std::to_string(i) + "/"},
                           {"summary", std::string(80, 'x') + " & " + std::to_string(i)},
                           {"tags", Value::array({"garden", "paths", "t" + std::to_string(i % 7)})}}));
    return base::json::Object{{"title", Value("Index")}, {"posts", Value(std::move(posts))}};
}

// The second field of statm is the resident size in pages, so it is scaled by the page size: with
// 4096-byte pages, 1,000 pages give 4,000 KB. When the file can't be opened the result is 0.
long rss_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Round {
    double rate = 0;
    double p50 = 0;
    double p99 = 0;
    std::string page;
};

// Picks the element at index q * size, truncated, without interpolating: of 10,000 latencies, q =
// 0.5 reads index 5000 and q = 0.99 index 9900. The clamp keeps q = 1 inside the vector. The input
// must be in ascending order and must not be empty.
double at(std::vector<double>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
}

// Runs a closed loop: 64 coroutines draw from one shared counter, and each awaits its answer
// before it draws again, so at most 64 renders are in flight. The shared state lives on this stack
// frame, which is why all clients are joined before it is read or goes away.
Round our_round(base::async::Runtime& runtime, const jr::JsRenderPool& pool, const base::json::Object& data) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::string page;
    const auto start = std::chrono::steady_clock::now();
    std::vector<base::async::TaskHandle<void>> clients;
    // The state is passed as parameters and not captured, because the closure is a temporary that
    // is gone after this statement, while a coroutine keeps its parameters in its own frame. The
    // references stay valid since they name locals and arguments that outlive the join below.
    for (std::size_t c = 0; c < in_flight; ++c)
        clients.push_back(runtime.spawn(
            [](const jr::JsRenderPool& pool, const base::json::Object& data, std::atomic<std::size_t>& next,
               std::mutex& mutex, std::vector<double>& latencies, std::string& page) -> base::async::Task<void> {
                // fetch_add hands out each number once, so exactly 10,000 tasks run however the
                // clients are scheduled. Each client stops on its first number past the end, which
                // leaves the counter at 10,064.
                while (next.fetch_add(1) < task_count) {
                    const auto t0 = std::chrono::steady_clock::now();
                    jr::TaskMeta task{"index", data};
                    auto outcome = co_await jr::render(pool, std::move(task));
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    // Two layers can fail: outcome itself can be empty, or it can hold an error in
                    // place of a page. Either one ends the whole process, since a round with
                    // failed tasks would give a meaningless rate.
                    if (!outcome || !*outcome) {
                        std::fprintf(stderr, "render failed: %s\n",
                                     outcome ? (*outcome).error().display().c_str() : "no answer");
                        std::exit(1);
                    }
                    // The latency was taken before the lock, so waiting for other clients here
                    // doesn't count towards it. The last client to finish leaves its page, and any
                    // of them will do because every task renders the same data.
                    std::lock_guard lock(mutex);
                    latencies.push_back(ms);
                    page = **outcome;
                }
            }(pool, data, next, mutex, latencies, page)));
    for (auto& client : clients) client.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    return Round{task_count / seconds, at(latencies, 0.5), at(latencies, 0.99), page};
}

std::optional<Round> node_round(const std::filesystem::path& dir, const std::string& id_placeholder) {
    // The peer gets its input as files and plain strings, so main must have written the three
    // files before the first round.
    auto parsed = bench_support::peer_json(
        {"node", (std::filesystem::path(QUILLO_BENCH_DIR) / "js_render_pool_node.mjs").string(),
         (dir / "render.mjs").string(), (dir / "wrapper.js").string(), (dir / "data.json").string(), id_placeholder,
         std::to_string(task_count), std::to_string(in_flight)});
    // A peer that gives no output, lacks these fields or returns a wire that holds no page ends in
    // nullopt, and main then prints the pool's figures alone.
    if (!parsed || !parsed->find("elapsed") || !parsed->find("wire")) return std::nullopt;
    auto wire = jr::decode_js_render_wire(*parsed->find("wire"));
    if (!wire) return std::nullopt;
    auto page = jr::wire_to_task_result(*wire);
    if (!page) return std::nullopt;
    return Round{task_count / parsed->find("elapsed")->as_f64(), parsed->find("p50")->as_f64(),
                 parsed->find("p99")->as_f64(), *page};
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / "quillo-bench-js-render-pool";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement.
    // The pool and node both read it by path later.
    std::ofstream(dir / "render.mjs") << script;
    const base::json::Object data = page_data();
    // The task body adds a fresh request id to the page data; node fills in one per task too.
    const std::string id_placeholder(base::utils::qiro_nanoid().size(), '#');
    base::json::Object node_data = data;
    node_data.insert_or_assign("request_id", Value(id_placeholder));
    std::ofstream(dir / "data.json") << Value(node_data).dump();
    // The wrapper is generated once with @DATA@ standing where the page data goes, and the page
    // name is passed as a JavaScript literal, quotes included.
    std::ofstream(dir / "wrapper.js") << jr::render_wrapper_source("renderPage", "\"index\"", "@DATA@");
    std::printf("page data %zu bytes, %zu tasks a round, %zu in flight\n", Value(data).dump().size(), task_count,
                in_flight);

    // Taken right before the pool exists, so the difference printed below covers what the pool
    // adds and leaves out the page data built above.
    const long before = rss_kb();
    auto pool = jr::JsRenderPool::with_limits(4, dir / "render.mjs", nullptr, 8, 8);
    if (!pool) {
        std::fprintf(stderr, "pool failed: %s\n", pool.error().display_chain().c_str());
        return 1;
    }
    // The clients get a runtime of their own, so two threads carry all 64 coroutines. It is
    // declared after the pool and is therefore destroyed first.
    base::async::Runtime runtime(
        base::async::RuntimeOptions{.io_threads = 2, .blocking_threads = 1, .name = "bench-clients"});
    // Every worker boots its slots before it takes a task; a few rounds of warm tasks reach them all.
    for (int i = 0; i < 3; ++i) (void)(*pool)->render_sync(jr::TaskMeta{"index", data});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("booted pool: %.1f MB resident (4 workers x 8 slots)\n", (rss_kb() - before) / 1024.0);

    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        Round ours = our_round(runtime, **pool, data);
        auto theirs = node_round(dir, id_placeholder);
        if (!theirs) {
            std::printf("pool: %.0f tasks/s, p50 %.2f ms, p99 %.2f ms\nnode: not available, skipped\n", ours.rate,
                        ours.p50, ours.p99);
            return 0;
        }
        if (ours.page != theirs->page) {
            std::printf("pages differ\n");
            return 1;
        }
        ratios.push_back(ours.rate / theirs->rate);
        std::printf(
            "round %d: pool %.0f tasks/s (p50 %.2f ms, p99 %.2f ms), node %.0f tasks/s (p50 %.2f ms, p99 %.2f ms), "
            "ratio %.2f\n",
            round + 1, ours.rate, ours.p50, ours.p99, theirs->rate, theirs->p50, theirs->p99, ratios.back());
    }
    // With three rounds the median is the ratio at index 1, so one disturbed round can't decide
    // the result.
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (pool / node): %.2f\n", ratios[ratios.size() / 2]);
    std::filesystem::remove_all(dir);
}

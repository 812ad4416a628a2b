// Render VMs: boot time and memory per slot with a 100 KB render script, and renders per second
// of one slot running page tasks with 20 KB of page data through the task body (the generated
// wrapper with the page data pasted in, its wire decoded), beside node importing the same script
// and running the same wrapper per task in one context (bench/js_render_node.mjs). Both sides give
// every task a fresh request id, so each wrapper is a new source to compile. Rounds
// alternate; both rates and the median ratio are printed and the two pages are checked to be the
// same. Node is skipped when it is not installed.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/utils/utils.hpp"
#include "peer_json.hpp"
#include "vantle_publish_core/js_render/vm_slot.hpp"
#include "vantle_publish_core/js_render/wire.hpp"

namespace {

using base::json::Value;
namespace jr = vantle_publish_core::js_render;
using jr::SlotOptions;
using jr::VmSlot;

std::string render_script() {
    std::string s =
        "const esc = (t) => String(t).replace(/[&<>\"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '\"': "
        "'&quot;'})[c]);\n";
    // Helpers a theme carries but a page does not call, to make the script about 100 KB.
    for (int i = 0; s.size() < 100 * 1024; ++i)
        s += "export function helper" + std::to_string(i) + "(post) { const parts = [post.title, post.url, '" +
             std::to_string(i) + "']; return parts.map((p) => esc(p).toUpperCase()).join(' / '); }\n";
    s += R"(
export async function renderPage(name, data) {
  const items = data.posts.map((p) => `<li><a href="${esc(p.url)}">${esc(p.title)}</a> <span>${p.tags.map(esc).join(', ')}</span><p>${esc(p.summary)}</p></li>`);
  return `<html><head><title>${esc(data.title)}</title></head><body><h1>${esc(name)}: ${esc(data.title)}</h1><ul>${items.join('')}</ul></body></html>`;
}
export function renderDcard() { return ''; }
export function ping() {}
)";
    return s;
}

base::json::Object page_data() {
    base::json::Array posts;
    for (int i = 0; posts.size() < 100; ++i)
        posts.push_back(
            Value::object({{"title", "A <walk> through the garden of forking paths, part " + std::to_string(i)},
                           {"url", "/posts/" + std::to_string(i) + "/"},
                           {"summary", std::string(120, 'x') + " & " + std::to_string(i)},
                           {"tags", Value::array({"garden", "paths", "t" + std::to_string(i % 7)})}}));
    return base::json::Object{{"title", Value("Index")}, {"posts", Value(std::move(posts))}};
}

long rss_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Round {
    double rate = 0;
    std::string page;
};

Round our_round(VmSlot& slot, const base::json::Object& data, double seconds) {
    Round round;
    std::size_t renders = 0;
    const auto cache = jr::make_context_cache();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        auto end_of_task =
            slot.run_task(jr::SlotTask{jr::TaskMeta{"index", data}, cache, base::async::CancelToken(), nullptr});
        if (!end_of_task || !*end_of_task || !**end_of_task) {
            std::fprintf(stderr, "render failed: %s\n",
                         !end_of_task    ? end_of_task.error().display_chain().c_str()
                         : !*end_of_task ? "no answer"
                                         : (**end_of_task).error().display().c_str());
            std::exit(1);
        }
        round.page = std::move(***end_of_task);
        ++renders;
    }
    round.rate = renders / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return round;
}

std::optional<Round> node_round(const std::filesystem::path& dir, const std::string& id_placeholder, double seconds) {
    auto parsed =
        bench_support::peer_json({"node", (std::filesystem::path(QUILLO_BENCH_DIR) / "js_render_node.mjs").string(),
                                  (dir / "render.mjs").string(), (dir / "wrapper.js").string(),
                                  (dir / "data.json").string(), id_placeholder, std::to_string(seconds)});
    if (!parsed || !parsed->find("renders") || !parsed->find("elapsed") || !parsed->find("wire")) return std::nullopt;
    auto wire = jr::decode_js_render_wire(*parsed->find("wire"));
    if (!wire) return std::nullopt;
    auto page = jr::wire_to_task_result(*wire);
    if (!page) return std::nullopt;
    return Round{parsed->find("renders")->as_f64() / parsed->find("elapsed")->as_f64(), *page};
}

}  // namespace

int main() {
    const std::string script = render_script();
    const base::json::Object data = page_data();
    std::printf("render script %zu bytes, page data %zu bytes\n", script.size(), Value(data).dump().size());

    // Boot: wall time, CPU time of the process (the booting thread waits meanwhile) and resident
    // memory per slot, over 8 slots.
    std::vector<std::unique_ptr<VmSlot>> slots;
    // The slots of a worker share the compiled script, as in the pool.
    const auto modules = vantle_publish_core::js_render::make_module_cache();
    const long before = rss_kb();
    std::vector<double> boot_ms;
    std::vector<double> boot_cpu_ms;
    for (int i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_ms();
        auto slot = VmSlot::boot(
            SlotOptions{.slot_tag = "init-" + std::to_string(i), .script_source = script, .module_cache = modules});
        boot_cpu_ms.push_back(process_cpu_ms() - cpu_start);
        boot_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!slot) {
            std::fprintf(stderr, "boot failed: %s\n", slot.error().display_chain().c_str());
            return 1;
        }
        slots.push_back(std::move(*slot));
    }
    std::printf("first boot (compiles the script): %.1f ms wall, %.1f ms CPU\n", boot_ms[0], boot_cpu_ms[0]);
    std::sort(boot_ms.begin(), boot_ms.end());
    std::sort(boot_cpu_ms.begin(), boot_cpu_ms.end());
    std::printf("boot: median %.1f ms wall, %.1f ms CPU per slot, %.1f MB resident per slot\n",
                boot_ms[boot_ms.size() / 2], boot_cpu_ms[boot_cpu_ms.size() / 2],
                (rss_kb() - before) / 1024.0 / slots.size());
    slots.resize(1);

    const auto dir = std::filesystem::temp_directory_path() / "quillo-bench-js-render";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "render.mjs") << script;
    // The task body adds a fresh request id to the page data; node fills in one per task too.
    const std::string id_placeholder(base::utils::qiro_nanoid().size(), '#');
    base::json::Object node_data = data;
    node_data.insert_or_assign("request_id", Value(id_placeholder));
    std::ofstream(dir / "data.json") << Value(node_data).dump();
    std::ofstream(dir / "wrapper.js") << jr::render_wrapper_source("renderPage", "\"index\"", "@DATA@");
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        Round ours = our_round(*slots[0], data, 1.0);
        auto theirs = node_round(dir, id_placeholder, 1.0);
        if (!theirs) {
            std::printf("renders/s: %.0f\nnode: not available, skipped\n", ours.rate);
            return 0;
        }
        if (ours.page != theirs->page || ours.page.empty()) {
            std::printf("pages differ\n");
            return 1;
        }
        ratios.push_back(ours.rate / theirs->rate);
        std::printf("round %d: slot %.0f renders/s, node %.0f renders/s, ratio %.2f\n", round + 1, ours.rate,
                    theirs->rate, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (slot / node): %.2f\n", ratios[ratios.size() / 2]);
    std::filesystem::remove_all(dir);
    return 0;
}

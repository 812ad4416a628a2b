// Content cards of one post: 20 template cards and 20 render-pool cards (a pool of 4 workers),
// rendered in parallel as tasks of the publishing runtime beside one after another on the calling
// thread, in the same run with rounds taking turns; both answers are checked card by card.
// Printed: medians of wall and processor time, their ratio, the cost of one card script in a
// fresh global, and how much faster 4 threads of plain arithmetic ran than 1 during the rounds
// (the machine's own headroom: on a loaded machine no parallel path can beat it). The pool's
// slots are warmed by parallel runs first, so both sides meet compiled theme code.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/render/post_dcard.hpp"
#include "vexa/vexa.hpp"

namespace {

namespace vpc = vantle_publish_core;
using vpc::render::post_dcard::PreparedDcardJob;

// Twenty of each kind, so post_jobs returns 40 jobs.
constexpr int kEach = 20;
constexpr std::size_t kThreads = 4;

// The script's title and n come from each job's YAML, but page_context.title does not. It relies
// on the object that main puts into the pool's context cache under "bench-page", the id that the
// base context carries as __request_id. Rounding the sum to two decimals gives a short, repeatable
// string to compare.
constexpr const char* kThemeScript = R"JS(
export async function renderPage(name) { return name; }
export function ping() {}
export function renderDcard(name, data) {
  let s = 0;
  for (let i = 0; i < data.n; i++) s += Math.sqrt(i);
  return '<b>' + data.title + ' ' + s.toFixed(2) + ' ' + data.page_context.title + '</b>';
}
)JS";

// A plain value with a try_vexa method is all set_tpls needs here; no base class is involved. It
// shares ownership of the template engine and never reports an error.
struct Holder {
    std::shared_ptr<const vexa::Vexa> vexa;
    base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const { return vexa; }
};

std::shared_ptr<vpc::engine::PublishEngine> make_engine() {
    auto engine =
        std::make_shared<vpc::engine::PublishEngine>(nullptr, nullptr, std::make_shared<const vpc::site::SiteConfig>());
    auto te = std::make_shared<vexa::Vexa>();
    // Only the stat card is used by post_jobs. calc.dcard.js is the script that main times on its
    // own each round, and "chart" has no template here, so it is left to the theme's renderDcard.
    std::map<std::string, std::string> templates = {
        {"cards/stat.dcard.html",
         "<div class=\"stat\">\n  <!-- a stat -->\n  <h3>{{ title }}</h3>\n  <ul>{% for v in values %}<li>{{ v * 2 "
         "}}</li>{% endfor %}</ul>\n</div>"},
        {"cards/calc.dcard.js",
         "let s = 0; for (let i = 0; i < args.n; i++) { s += Math.sqrt(i); } '<b>' + args.title + ' ' + s.toFixed(2) + "
         "'</b>'"},
    };
    (void)te->add_raw_templates(templates);
    engine->set_tpls(Holder{te});
    return engine;
}

// Alternates stat and chart cards with node ids that never repeat: i = 3 gives ids 7 and 8. The
// titles, and for stat cards also the values (3 to 52 for i = 3), depend on i, so an answer that
// lands at the wrong index shows up as a mismatch.
std::vector<PreparedDcardJob> post_jobs() {
    std::vector<PreparedDcardJob> jobs;
    for (int i = 0; i < kEach; ++i) {
        std::string values;
        for (int v = 0; v < 50; ++v) values += (v ? ", " : "") + std::to_string(v + i);
        jobs.push_back({"stat", "title: Stat " + std::to_string(i) + "\nvalues: [" + values + "]\n", "yaml",
                        static_cast<base::html::NodeId>(2 * i + 1)});
        jobs.push_back({"chart", "title: Chart " + std::to_string(i) + "\nn: 200000\n", "yaml",
                        static_cast<base::html::NodeId>(2 * i + 2)});
    }
    return jobs;
}

// User plus system time of the whole process. RUSAGE_SELF covers every thread, so work done on
// pool or runtime threads counts too, and a parallel run can show more processor time than wall
// time.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The processor clock is read before the wall clock starts and after it stops. Braced initializers
// are evaluated left to right, so the second getrusage call stays outside the wall time.
Timing time_of(const std::function<void()>& run) {
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0};
}

// Wall time of `threads` threads each doing the same fixed arithmetic.
double arithmetic_seconds(std::size_t threads) {
    return time_of([&] {
               std::vector<std::thread> workers;
               for (std::size_t t = 0; t < threads; ++t) {
                   workers.emplace_back([] {
                       // volatile forces each load and store, so the compiler cannot drop or fold
                       // the loop. Each thread has its own sink and so shares no data with the
                       // others.
                       volatile double sink = 0;
                       for (int i = 0; i < 20'000'000; ++i) sink = sink + i * 0.5;
                   });
               }
               for (auto& w : workers) w.join();
           }).wall /
           static_cast<double>(threads) * static_cast<double>(threads);
}

// Sorts its own copy, leaving the caller's samples in round order. An even count yields the upper
// middle value: index 2 of 4. The input must not be empty, which main ensures by running at least
// one round.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        // Only the joined form --rounds=N is recognised. Zero, a negative number or text that atoi
        // reads as 0 becomes one round.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    // The process id keeps runs going on at the same time in separate folders.
    const auto dir = std::filesystem::temp_directory_path() / ("bench-dcard-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the pool is given its path.
    std::ofstream(dir / "render.js") << kThemeScript;
    auto pool = vpc::js_render::JsRenderPool::with_limits(kThreads, dir / "render.js", nullptr, 8, kThreads);
    if (!pool) {
        std::printf("render pool failed: %s\n", pool.error().display_chain().c_str());
        return 1;
    }
    const auto page =
        std::make_shared<const base::json::Object>(base::json::Object{{"title", base::json::Value("Home")}});
    (*pool)->context_cache()->insert("bench-page", page);
    const auto engine = make_engine();
    engine->set_js_render(*pool);
    const auto jobs = post_jobs();
    vexa::Context base;
    base.insert("__request_id", base::json::Value("bench-page"));

    // The answers of the first sequential run are the reference for every later run.
    std::vector<std::string> expected;
    // Holds each run to the reference in job order. An error or a wrong card count is a mismatch
    // too, and the size check keeps the index within expected.
    const auto same = [&](const base::Result<std::vector<vpc::render::post_dcard::DcardReplacement>>& out) {
        if (!out || out->size() != jobs.size()) return false;
        for (std::size_t i = 0; i < out->size(); ++i) {
            if ((*out)[i].html != expected[i]) return false;
        }
        return true;
    };
    auto first = vpc::render::post_dcard::render_prepared_jobs_sequential(jobs, *engine, base, "/p.md");
    if (!first || first->size() != jobs.size()) {
        std::printf("unexpected answers: %s\n", first ? "cards missing" : first.error().display_chain().c_str());
        return 1;
    }
    for (auto& r : *first) expected.push_back(r.html);

    // Both lambdas combine into this flag with &=, so one wrong run keeps it false until the next
    // check, including a run from the warm-up.
    bool answers_ok = true;
    const auto sequential = [&] {
        answers_ok &= same(vpc::render::post_dcard::render_prepared_jobs_sequential(jobs, *engine, base, "/p.md"));
    };
    const auto parallel = [&] {
        answers_ok &= same(vpc::render::post_dcard::render_prepared_jobs_parallel(jobs, engine, base, "/p.md"));
    };

    // Every pool slot has compiled the theme script before the rounds start.
    for (int w = 0; w < 4; ++w) parallel();

    std::vector<double> seq, par, ratio, seq_cpu, par_cpu, script, headroom;
    for (int r = 0; r < rounds; ++r) {
        Timing a, b;
        // Swapping the order spreads drift in the machine's load over both sides. Whatever the
        // order, a is the sequential run and b the parallel one.
        if (r % 2 == 0) {
            a = time_of(sequential);
            b = time_of(parallel);
        } else {
            b = time_of(parallel);
            a = time_of(sequential);
        }
        if (!answers_ok) {
            std::printf("unexpected answers in round %d\n", r);
            return 1;
        }
        seq.push_back(a.wall);
        par.push_back(b.wall);
        seq_cpu.push_back(a.cpu);
        par_cpu.push_back(b.cpu);
        // The ratio is taken within a round, from two runs close in time, and its median is
        // reported. It can therefore differ from the quotient of the two printed medians.
        ratio.push_back(a.wall / b.wall);
        // Only success is checked for this card, not its text, and the check happens after the
        // round's own test of answers_ok.
        script.push_back(time_of([&] {
                             answers_ok &= vpc::render::dcard::dcard_replacement(*engine, "title: One\nn: 200000\n",
                                                                                 "calc", "yaml", nullptr)
                                               .has_value();
                         }).wall);
        // Each thread does the full loop, so four threads do four times the work. If one thread
        // takes 50 ms and four take 50 ms, the headroom is 4; if four take 100 ms, it is 2.
        headroom.push_back(arithmetic_seconds(1) * kThreads / arithmetic_seconds(kThreads));
    }
    (*pool)->shutdown();
    // The folder holds the pool's theme script, so it goes only after the pool has shut down.
    std::filesystem::remove_all(dir);
    if (!answers_ok) {
        std::printf("a card script failed\n");
        return 1;
    }
    std::printf("one post with %d template cards and %d render-pool cards (%zu pool workers), %d rounds (medians)\n",
                kEach, kEach, kThreads, rounds);
    std::printf("  one after another   %9.2f ms  (processor time %.2f ms)\n", median(seq) * 1e3, median(seq_cpu) * 1e3);
    std::printf("  parallel            %9.2f ms  (processor time %.2f ms)\n", median(par) * 1e3, median(par_cpu) * 1e3);
    std::printf("  ratio               %9.2f x  (goal >= 3)\n", median(ratio));
    std::printf("  machine headroom    %9.2f x  (%zu threads of arithmetic against 1)\n", median(headroom), kThreads);
    std::printf("  one card script     %9.2f ms (fresh global, 200,000 loop steps)\n", median(script) * 1e3);
    return 0;
}

// Reads of the publishing engine's slots under a writer: eight threads each call
// get_materialized_cfg (a cache hit), must_te and get_configs in turn, once with no writer and
// once while another thread swaps the template holder every millisecond. Rounds take turns; the
// medians of ns per read and of the writer/no-writer ratio are printed, with one lone reader beside.

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vexa/vexa.hpp"

namespace {

namespace vpc = vantle_publish_core;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
constexpr int kLoops = 100'000;  // three reads each
constexpr int kRounds = 7;

// Hands out the same template engine on every call and never fails, so a swap changes the holder
// without changing what must_te answers.
class FixedHolder final : public vpc::engine::TemplateHolder {
public:
    explicit FixedHolder(std::shared_ptr<const vexa::Vexa> engine) : engine_(std::move(engine)) {}
    base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const override { return engine_; }

private:
    std::shared_ptr<const vexa::Vexa> engine_;
};

// Fills the slots that the readers query. The theme config and the template holder must both be
// set, because run_round's checksum counts one for each of them in every loop.
std::shared_ptr<vpc::engine::PublishEngine> make_engine() {
    auto index = std::make_shared<vpc::memory_index::index::MemoryPostIndex>("");
    auto site = std::make_shared<vpc::site::SiteConfig>();
    site->lang = "en";
    auto engine = std::make_shared<vpc::engine::PublishEngine>(index, nullptr, site);
    engine->set_theme_config(vpc::config::load_theme_config_str(
                                 "name: t\nversion: 1.0.0\nrepository: r\nconfig:\n  title: T\n  nav: [a, b]\n")
                                 .value());
    engine->set_project_config(vpc::config::load_project_config_str("config:\n  title: Site\n  footer: f\n").value());
    engine->set_tpls(std::make_shared<const FixedHolder>(std::make_shared<const vexa::Vexa>()));
    return engine;
}

// ns per read over all reader threads.
double run_round(vpc::engine::PublishEngine& engine, bool with_writer, int threads = kThreads) {
    // Declared before the writer, so it is still alive when the writer's destructor joins the
    // thread.
    std::atomic<bool> stop{false};
    std::jthread writer;
    if (with_writer) {
        writer = std::jthread([&] {
            // One template engine is shared by all swaps, so each swap allocates only a new holder
            // and the writer's own work stays small.
            auto te = std::make_shared<const vexa::Vexa>();
            while (!stop.load()) {
                engine.set_tpls(std::make_shared<const FixedHolder>(te));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Readers begin together once all have arrived, which keeps thread creation out of the
    // timings. The writer takes no part in the barrier.
    std::barrier start(threads);
    std::vector<double> thread_ns(threads);
    std::atomic<std::size_t> checksum{0};
    {
        // Leaving this block joins every reader. Only then is stop set, so the writer keeps
        // swapping for the whole read phase, and thread_ns and checksum are complete when read
        // below.
        std::vector<std::jthread> readers;
        for (int t = 0; t < threads; ++t)
            readers.emplace_back([&, t] {
                start.arrive_and_wait();
                std::size_t sum = 0;
                const auto t0 = Clock::now();
                for (int i = 0; i < kLoops; ++i) {
                    // Using each result in the sum keeps the reads from being optimised away and
                    // lets the total be checked. The sum is local to the thread and reaches the
                    // shared atomic only after the clock has stopped.
                    sum += engine.get_materialized_cfg(std::nullopt).size();
                    sum += engine.must_te().has_value() ? 1 : 0;
                    sum += engine.get_configs().theme ? 1 : 0;
                }
                thread_ns[t] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
                checksum += sum;
            });
    }
    stop = true;
    // Each loop adds the config's size plus 2, one for must_te and one for the theme. With a
    // config of 2 entries, 8 threads give 8 * 100,000 * 4 = 3,200,000.
    const std::size_t expected =
        static_cast<std::size_t>(threads) * kLoops * (engine.get_materialized_cfg(std::nullopt).size() + 2);
    if (checksum != expected) {
        std::fprintf(stderr, "reads answered differently: %zu, expected %zu\n", checksum.load(), expected);
        std::exit(1);
    }
    // The mean time one thread waits for a read, not the throughput of all threads: eight threads
    // of 30 ms each give 240 ms over 2,400,000 reads, or 100 ns.
    double total = 0;
    for (double ns : thread_ns) total += ns;
    return total / (static_cast<double>(threads) * kLoops * 3);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    auto engine = make_engine();
    run_round(*engine, false);  // warm the caches
    std::vector<double> quiet, busy, ratio, single;
    for (int round = 0; round < kRounds; ++round) {
        // Odd rounds run with the writer first. a and b follow the order of the runs, so they are
        // mapped back to with and without before being stored.
        const bool writer_first = round % 2 == 1;
        const double a = run_round(*engine, writer_first);
        const double b = run_round(*engine, !writer_first);
        const double without = writer_first ? b : a;
        const double with = writer_first ? a : b;
        quiet.push_back(without);
        busy.push_back(with);
        ratio.push_back(with / without);
        // With one thread the barrier opens at once, and the result shows the cost of a read
        // without other readers.
        single.push_back(run_round(*engine, false, 1));
    }
    std::printf("engine reads, %d threads (get_materialized_cfg hit, must_te, get_configs):\n", kThreads);
    std::printf("  no writer:                    %.1f ns per read\n", median(quiet));
    std::printf("  template holder swapped 1/ms: %.1f ns per read\n", median(busy));
    std::printf("  one reader, no writer:        %.1f ns per read\n", median(single));
    std::printf("  median ratio writer/no writer: %.2f (goal <= 2.00)\n", median(ratio));
    return 0;
}

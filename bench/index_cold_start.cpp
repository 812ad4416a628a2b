// The index cold start over 10,000 generated notes in 500 folders, in rounds that take turns:
// - the first start (no snapshot) with one parse permit per processor beside one permit, the
//   snapshot bytes of both required equal;
// - the warm start (every post reused from the snapshot, every note still read for its reference
//   definitions) beside `rg -c '^\['` (its own default threads) reading the same tree, its count
//   of files checked;
// - one change applied beside a warm start;
// - the peak resident memory of a first start beside what the finished index keeps, measured in a
//   child process of its own.
// Before each timed step, the bench waits until what the previous step left running has finished:
// the delayed snapshot write of the change, and the frees a start leaves queued on the blocking
// pool (every pool thread is seen free). Each pair takes turns at going first over an even number
// of rounds (N rounded up), so each side goes first as often as the other.
// Prints the processors and the load, the medians and the ratio of each pair with the range of
// its per-round ratios. Usage: bench_index_cold_start [--rounds N] (7 at least)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/async/processors.hpp"
#include "base/async/runtime.hpp"
#include "base/proc/resident.hpp"
#include "blocking_pool_idle.hpp"
#include "peer_output.hpp"
#include "run_conditions.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish/storage/fs_sync.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::storage::fs_sync::FilesystemIndexSync;

constexpr int kNotes = 10000;
constexpr int kFolders = 500;

void generate(const fs::path& root) {
    for (int i = 0; i < kNotes; ++i) {
        const fs::path folder = root / ("topic-" + std::to_string(i % kFolders));
        if (i < kFolders) fs::create_directories(folder);
        std::string text = "---\nid: note-" + std::to_string(i) + "\ntitle: Note " + std::to_string(i) + "\ntags: [t" +
                           std::to_string(i % 37) + ", common]\ncreated_at: 2024-01-0" + std::to_string(1 + i % 9) +
                           "T10:00:00Z\n---\n# Heading " + std::to_string(i) + "\n\n";
        for (int p = 0; p < 6; ++p) {
            text += "Paragraph " + std::to_string(p) + " with *emphasis*, `code`, a [link](https://example.com/" +
                    std::to_string(i) + ") and a wiki link [[Note " + std::to_string((i + p) % kNotes) +
                    "]] in its text.\n\n";
        }
        text += "- item one\n- item two {.tagged}\n\n[ref" + std::to_string(i) + "]: https://example.com/ref/" +
                std::to_string(i) + "\n";
        std::ofstream(folder / ("note-" + std::to_string(i) + ".md"), std::ios::binary) << text;
    }
}

struct Site {
    base::async::Runtime& io;
    std::shared_ptr<PublishRuntime> runtime;
    std::shared_ptr<FilesystemIndexSync> sync;

    Site(base::async::Runtime& io_, const fs::path& work, std::size_t permits) : io(io_) {
        vantle_publish::serve::ServeArgs args;
        args.work_dir = work.string();
        auto made = PublishRuntime::from_filesystem(args);
        if (!made) bench_support::die("index_cold_start", made.error().display_chain());
        runtime = *made;
        vantle_publish::storage::fs_sync::install_fs_sync(runtime, io, permits);
        sync = runtime->fs_sync();
    }
    vantle_publish::storage::fs_sync::SyncReport cold_start() {
        auto done = io.spawn(sync->cold_start()).join();
        if (!done || !*done) bench_support::die("index_cold_start", "cold start failed");
        return **done;
    }
};

// Processor seconds this process has used, all its threads together.
double cpu_seconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t half = v.size() / 2;
    return v.size() % 2 == 1 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// "lowest-highest" of the per-round ratios a[i] / b[i].
std::string ratio_range(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", *lo, *hi);
    return text;
}

std::uint64_t vm_hwm_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// In a child: (peak growth, growth the finished index keeps), in bytes.
std::pair<double, double> first_start_memory(const fs::path& work) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) bench_support::die("index_cold_start", "pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        const double before = static_cast<double>(base::proc::own_resident_bytes().value_or(0));
        std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
        if (reset) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        double out[2];
        {
            base::async::Runtime io;
            Site site(io, work, 0);
            fs::remove(work / "__vantle/cache/index-snapshot.json");
            site.cold_start();
            out[0] = static_cast<double>(vm_hwm_bytes()) - before;
            out[1] = static_cast<double>(base::proc::own_resident_bytes().value_or(0)) - before;
        }
        (void)!::write(pipe_fds[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    double in[2] = {0, 0};
    (void)!::read(pipe_fds[0], in, sizeof in);
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    return {in[0], in[1]};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    rounds = std::max(rounds, 7);
    rounds += rounds % 2;  // each side of a pair goes first in half of them
    test_support::TempDir dir("quillo-bench-index");
    const fs::path work = dir.mkdir("work");
    generate(work);
    const std::size_t processors = base::async::available_processors();

    // Measured before any runtime thread of this process exists.
    const auto [peak, kept] = first_start_memory(work);

    base::async::Runtime io;
    // Called before each timed step.
    const auto settle = [&io] {
        if (!bench_support::wait_blocking_pool_idle(io, std::chrono::seconds(30)))
            bench_support::die("index_cold_start", "the blocking pool did not come free");
    };
    std::vector<double> parallel, serial, warm, peer, change;
    std::vector<double> parallel_cpu, serial_cpu;  // processor seconds of the first starts
    for (int r = 0; r < rounds; ++r) {
        // Who goes first alternates by round.
        std::string parallel_bytes, serial_bytes;
        std::array sides{std::tuple{processors, &parallel, &parallel_cpu, &parallel_bytes},
                         std::tuple{std::size_t{1}, &serial, &serial_cpu, &serial_bytes}};
        if (r % 2 == 1) std::swap(sides[0], sides[1]);
        for (const auto& [permits, times, cpu, bytes] : sides) {
            Site site(io, work, permits);
            fs::remove(work / "__vantle/cache/index-snapshot.json");
            settle();
            const double cpu_before = cpu_seconds();
            times->push_back(seconds_of([&] {
                if (site.cold_start().parsed != kNotes) bench_support::die("index_cold_start", "not every note parsed");
            }));
            cpu->push_back(cpu_seconds() - cpu_before);
            *bytes = vantle_publish::storage::read_file_bytes(work / "__vantle/cache/index-snapshot.json").value_or("");
        }
        if (parallel_bytes.empty() || parallel_bytes != serial_bytes) {
            const auto at =
                std::mismatch(parallel_bytes.begin(), parallel_bytes.end(), serial_bytes.begin(), serial_bytes.end())
                    .first -
                parallel_bytes.begin();
            const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at - 80, 0));
            bench_support::die("index_cold_start", "the snapshots of both starts differ at byte " + std::to_string(at) +
                                                       ": " + parallel_bytes.substr(from, 160) + " / " +
                                                       serial_bytes.substr(from, 160));
        }

        Site site(io, work, processors);
        const auto warm_start = [&] {
            settle();
            warm.push_back(seconds_of([&] {
                if (site.cold_start().skipped != kNotes)
                    bench_support::die("index_cold_start", "warm start parsed notes");
            }));
        };
        const auto rg = [&] {
            settle();
            peer.push_back(seconds_of([&] {
                const std::string out =
                    bench_support::peer_output("index_cold_start", {"rg", "-c", "^\\[", work.string()});
                if (std::count(out.begin(), out.end(), '\n') != kNotes)
                    bench_support::die("index_cold_start", "rg counted another number of files");
            }));
        };
        if (r % 2 == 0) {
            warm_start();
            rg();
        } else {
            rg();
            warm_start();
        }
        const fs::path touched = work / "topic-7" / "note-7.md";
        std::ofstream(touched, std::ios::app) << "more text " << r << "\n";
        const fs::path snapshot = work / "__vantle/cache/index-snapshot.json";
        const auto written = fs::last_write_time(snapshot);
        settle();
        change.push_back(seconds_of([&] {
            auto done = io.spawn(site.sync->apply_change(vantle_publish_core::index::Upsert{touched.string()})).join();
            if (!done || !*done) bench_support::die("index_cold_start", "change failed");
        }));
        // The change's delayed snapshot write lands before the next round's first starts, which
        // it would otherwise overwrite.
        if (!test_support::wait_for([&] { return fs::last_write_time(snapshot) != written; }, std::chrono::seconds(30)))
            bench_support::die("index_cold_start", "the change's snapshot write did not come");
    }
    bench_support::print_run_conditions();
    const double p = median(parallel), s = median(serial), w = median(warm), g = median(peer), c = median(change);
    std::printf("notes %d in %d folders, %zu processors, %d rounds (medians)\n", kNotes, kFolders, processors, rounds);
    std::printf("first start: %zu permits %.3f s, 1 permit %.3f s, speed-up %.2f, rounds %s (goal >= 3 on 4 cores)\n",
                processors, p, s, s / p, ratio_range(serial, parallel).c_str());
    // Below the permit count, the processors were not this process's alone (or the work was not
    // spread over them).
    std::printf("first start processor time: %zu permits %.3f s, 1 permit %.3f s; processors busy: %.2f of %zu\n",
                processors, median(parallel_cpu), median(serial_cpu), median(parallel_cpu) / p, processors);
    std::printf("warm start %.3f s, rg -c %.3f s, ratio %.2f, rounds %s (goal <= 3)\n", w, g, w / g,
                ratio_range(warm, peer).c_str());
    std::printf("one change %.6f s, warm start %.3f s, ratio %.4f, rounds %s (goal <= 0.01)\n", c, w, c / w,
                ratio_range(change, warm).c_str());
    std::printf("first start peak RSS growth %.1f MB, kept by the index %.1f MB, ratio %.2f (goal <= 2)\n", peak / 1e6,
                kept / 1e6, peak / kept);
    return 0;
}

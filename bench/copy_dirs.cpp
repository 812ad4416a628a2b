// The export's configured folder copy beside `cp -r` (coreutils), on the same folder in the same
// run, rounds taking turns on which side goes first: a folder of 10,000 files from 1 KB to 1 MB
// (sizes spread evenly on a log scale, as in a site's assets: many small files, a few large ones;
// 100 subfolders), copied by `apply_copy_dirs` with the entry "assets" into one dist folder and by
// `cp -r` into another. Each side starts after a sync(2), so neither pays for the other's
// write-back, and with the source read into the page cache just before; both copies are compared with the source (every name and size each round, every
// byte in the first round) and removed outside the clock. Goal: at least cp's throughput.
// Prints the medians and their ratio. Usage: bench_copy_dirs [--rounds N]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "copy_dirs/copy_dirs.hpp"
#include "copy_rounds.hpp"
#include "peer_output.hpp"
#include "run_conditions.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;
constexpr int kFolders = 100;
constexpr double kMinBytes = 1024;
constexpr double kMaxBytes = 1024 * 1024;

[[noreturn]] void die(const std::string& why) { bench_support::die("copy_dirs", why); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class F>
double seconds(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// File i of n gets a size at the i-th step of a log scale from kMinBytes to kMaxBytes, in an
// order shuffled by a fixed stride so every folder holds small and large files.
std::uintmax_t make_tree(const fs::path& root) {
    std::uintmax_t total = 0;
    std::string bytes;
    for (int i = 0; i < kFiles; ++i) {
        const int step = static_cast<int>((static_cast<long long>(i) * 7919) % kFiles);
        const auto size =
            static_cast<std::size_t>(kMinBytes * std::pow(kMaxBytes / kMinBytes, double(step) / (kFiles - 1)));
        const fs::path folder = root / ("part" + std::to_string(i % kFolders));
        fs::create_directories(folder);
        bytes.resize(size);
        for (std::size_t b = 0; b < size; ++b) bytes[b] = static_cast<char>('a' + (i + b * 7) % 26);
        std::ofstream(folder / ("asset" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
        total += size;
    }
    return total;
}

// Relative path to size of every regular file below `root`.
std::map<std::string, std::uintmax_t> listing(const fs::path& root) {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = e.file_size();
    return out;
}

void expect_same(const fs::path& source, const fs::path& copy, const std::string& side, bool every_byte) {
    const auto want = listing(source);
    const auto got = listing(copy);
    if (want != got)
        die(side + " copy holds " + std::to_string(got.size()) + " files, not the " + std::to_string(want.size()) +
            " of the source with their sizes");
    if (!every_byte) return;
    for (const auto& [rel, size] : want)
        if (test_support::TempDir::slurp(source / rel) != test_support::TempDir::slurp(copy / rel))
            die(side + " copy of " + rel + " differs from the source");
}

// Even rounds run our side first, odd rounds the peer's.
template <class A, class B>
void take_turns(int round, A& a, B& b) {
    if (round % 2 == 0) {
        a();
        b();
    } else {
        b();
        a();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_run_conditions();
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    test_support::TempDir ws("bench-copy-dirs");
    const fs::path source = ws / "assets";
    const std::uintmax_t total = make_tree(source);
    const fs::path ours_dist = ws / "__vantle/dist";
    const fs::path peer_dist = ws / "cp-dist";

    std::vector<double> ours_s, peer_s;
    for (int round = 0; round < rounds; ++round) {
        fs::create_directories(ours_dist);
        fs::create_directories(peer_dist);
        auto ours = [&] {
            bench_support::settle_before_copy(source);
            ours_s.push_back(seconds([&] {
                auto copied = vnkn_serve::copy_dirs::apply_copy_dirs(ws.path(), ours_dist, {"assets"});
                if (!copied) die(copied.error().message);
            }));
        };
        auto peer = [&] {
            bench_support::settle_before_copy(source);
            peer_s.push_back(seconds([&] {
                bench_support::peer_output("copy_dirs", {"cp", "-r", source.string(), (peer_dist / "assets").string()});
            }));
        };
        take_turns(round, ours, peer);
        expect_same(source, ours_dist / "assets", "apply_copy_dirs", round == 0);
        expect_same(source, peer_dist / "assets", "cp -r", round == 0);
        fs::remove_all(ours_dist);
        fs::remove_all(peer_dist);
    }
    const double mib = static_cast<double>(total) / (1 << 20);
    const double ours_rate = mib / median(ours_s);
    const double peer_rate = mib / median(peer_s);
    std::printf(
        "%d files, %.0f MiB: apply_copy_dirs %.0f MiB/s (%.0f ms, rounds %s), cp -r %.0f MiB/s (%.0f ms, rounds "
        "%s), ratio %.2f (goal >= 1.0)\n",
        kFiles, mib, ours_rate, median(ours_s) * 1e3, bench_support::spread_ms(ours_s).c_str(), peer_rate,
        median(peer_s) * 1e3, bench_support::spread_ms(peer_s).c_str(), ours_rate / peer_rate);
    return 0;
}

// The resource copies beside the usual tools, on the same trees in the same run, rounds taking
// turns:
// - sync_dir_latest over an unchanged tree of 10,000 files (100 folders of 100 files of 1 to 8 KB)
//   beside a second `rsync -a` into its own copy of the tree: both only compare and copy nothing
//   (each side's destination is checked to hold every file). Goal: at most 1.5 times rsync's time.
// - copy_dir of 1 GiB in 2,000 files into an empty folder beside `cp -r` into another; each
//   destination's byte count is checked and removed after the round, outside the clock; each side
//   starts after a sync(2), so neither pays for the other's write-back, and with the source read
//   into the page cache just before. Goal: at least cp's throughput.
// Rounds take turns on which side goes first. Peers run without a shell. Prints the medians and their ratios. Usage:
// bench_resource_copy [--rounds N]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "copy_rounds.hpp"
#include "peer_output.hpp"
#include "run_conditions.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/serve/folder_copy.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSyncFolders = 100;
constexpr int kSyncFilesPerFolder = 100;
constexpr int kCopyFiles = 2'000;
constexpr std::size_t kCopyBytes = std::size_t{1} << 30;

[[noreturn]] void die(const std::string& why) { bench_support::die("resource_copy", why); }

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

void write_file(const fs::path& path, std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (seed + i * 7) % 26);
    std::ofstream(path, std::ios::binary) << bytes;
}

void make_sync_tree(const fs::path& root) {
    for (int d = 0; d < kSyncFolders; ++d) {
        const fs::path folder = root / ("css" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kSyncFilesPerFolder; ++f)
            write_file(folder / ("asset" + std::to_string(f) + ".css"), 1024 + (d * 131 + f * 977) % 7168, d + f);
    }
}

void make_copy_tree(const fs::path& root) {
    for (int f = 0; f < kCopyFiles; ++f) {
        const fs::path folder = root / ("part" + std::to_string(f / 100));
        fs::create_directories(folder);
        write_file(folder / ("blob" + std::to_string(f) + ".bin"), kCopyBytes / kCopyFiles, f);
    }
}

struct TreeCount {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

TreeCount count(const fs::path& root) {
    TreeCount out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            ++out.files;
            out.bytes += e.file_size();
        }
    return out;
}

void expect_same(const fs::path& source, const fs::path& copy, const std::string& side) {
    const TreeCount a = count(source);
    const TreeCount b = count(copy);
    if (a.files != b.files || a.bytes != b.bytes)
        die(side + " copy holds " + std::to_string(b.files) + " files of " + std::to_string(b.bytes) + " bytes, not " +
            std::to_string(a.files) + " of " + std::to_string(a.bytes));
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

void ours_sync(const fs::path& source, const fs::path& target) {
    if (auto synced = vantle_publish::serve::sync_dir_latest(source, target); !synced)
        die(synced.error().display_chain());
}

void ours_copy(const fs::path& source, const fs::path& target) {
    if (auto copied = vantle_publish::serve::copy_dir(source, target); !copied) die(copied.error().display_chain());
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_run_conditions();
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    test_support::TempDir dir("bench-resource-copy");
    const fs::path sync_src = dir / "sync-src";
    const fs::path sync_ours = dir / "sync-ours";
    const fs::path sync_peer = dir / "sync-rsync";
    make_sync_tree(sync_src);
    ours_sync(sync_src, sync_ours);
    bench_support::peer_output("resource_copy", {"rsync", "-a", sync_src.string() + "/", sync_peer.string() + "/"});
    expect_same(sync_src, sync_ours, "sync_dir_latest");
    expect_same(sync_src, sync_peer, "rsync");

    std::vector<double> sync_ours_s, sync_peer_s;
    for (int round = 0; round < rounds; ++round) {
        auto ours = [&] { sync_ours_s.push_back(seconds([&] { ours_sync(sync_src, sync_ours); })); };
        auto peer = [&] {
            sync_peer_s.push_back(seconds([&] {
                bench_support::peer_output("resource_copy",
                                           {"rsync", "-a", sync_src.string() + "/", sync_peer.string() + "/"});
            }));
        };
        take_turns(round, ours, peer);
    }
    expect_same(sync_src, sync_ours, "sync_dir_latest");
    expect_same(sync_src, sync_peer, "rsync");
    const double sync_a = median(sync_ours_s);
    const double sync_b = median(sync_peer_s);
    std::printf("unchanged tree of %d files: sync_dir_latest %.1f ms, rsync -a %.1f ms, ratio %.2f (goal <= 1.5)\n",
                kSyncFolders * kSyncFilesPerFolder, sync_a * 1e3, sync_b * 1e3, sync_a / sync_b);
    std::fflush(stdout);

    const fs::path copy_src = dir / "copy-src";
    make_copy_tree(copy_src);
    std::vector<double> copy_ours_s, copy_peer_s;
    for (int round = 0; round < rounds; ++round) {
        const fs::path ours = dir / "copy-ours";
        const fs::path peer = dir / "copy-cp";
        // Each side starts with nothing of the other's left to write back and the source cached.
        auto ours_side = [&] {
            bench_support::settle_before_copy(copy_src);
            copy_ours_s.push_back(seconds([&] { ours_copy(copy_src, ours); }));
        };
        auto peer_side = [&] {
            bench_support::settle_before_copy(copy_src);
            copy_peer_s.push_back(seconds(
                [&] { bench_support::peer_output("resource_copy", {"cp", "-r", copy_src.string(), peer.string()}); }));
        };
        take_turns(round, ours_side, peer_side);
        expect_same(copy_src, ours, "copy_dir");
        expect_same(copy_src, peer, "cp");
        fs::remove_all(ours);
        fs::remove_all(peer);
    }
    const double mib = static_cast<double>(kCopyBytes) / (1 << 20);
    const double copy_a = mib / median(copy_ours_s);
    const double copy_b = mib / median(copy_peer_s);
    std::printf(
        "1 GiB in %d files: copy_dir %.0f MiB/s (rounds %s ms), cp -r %.0f MiB/s (rounds %s ms), ratio %.2f "
        "(goal >= 1.0)\n",
        kCopyFiles, copy_a, bench_support::spread_ms(copy_ours_s).c_str(), copy_b,
        bench_support::spread_ms(copy_peer_s).c_str(), copy_a / copy_b);
    return 0;
}

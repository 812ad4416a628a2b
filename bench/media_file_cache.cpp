// Media file caches against their peers, in the same run over the same files:
// - SHA-256 of 200 files of 1 KB to 20 MB, cold (empty cache) beside `sha256sum` over the same
//   files, then warm (every call a hit);
// - image sizes of 1,000 images of the formats both read, cold, beside Pillow's
//   `Image.open(p).size` (headers only; bench/media_image_sizes_pil.py).
// Rounds alternate who goes first; the digests and sizes of both sides are compared every round;
// the medians and their ratio are printed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "peer_output.hpp"
#include "vantle_publish_core/media_file_cache.hpp"

namespace {
namespace fsys = std::filesystem;
namespace cache = vantle_publish_core::media_file_cache;
using Clock = std::chrono::steady_clock;

constexpr int kHashFiles = 200;
// Decimal units: 1 KB is 1,000 bytes here, in line with the division by 1e6 for the MB/s.
constexpr std::uint64_t kSmallest = 1000, kLargest = 20'000'000;
constexpr int kImages = 1000;
constexpr int kRounds = 7;
const char* const kPython = "/usr/bin/python3";

// Being noreturn, it lets callers use a result right after the failed case has been ruled out.
[[noreturn]] void die(const std::string& why) { bench_support::die("media_file_cache", why); }

std::string run(const std::vector<std::string>& args) { return bench_support::peer_output("media_file_cache", args); }

// Takes a copy, so the caller's samples keep their order. Needs at least one value; an even count
// averages the middle two, so 1, 2, 4, 8 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Sizes spaced evenly on a log scale from 1 KB to 20 MB, random content.
std::vector<std::string> make_hash_files(const fsys::path& folder, std::uint64_t& total) {
    fsys::create_directories(folder);
    // The fixed seed gives the same contents in every run.
    std::mt19937_64 random(26);
    std::vector<std::string> paths;
    // 131,072 words of 8 bytes make a block of 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    total = 0;
    for (int i = 0; i < kHashFiles; ++i) {
        // t runs from 0 to exactly 1, so file 0 has 1,000 bytes and file 199 has 20,000,000; each
        // file is about 5% larger than the one before.
        const double t = static_cast<double>(i) / (kHashFiles - 1);
        const auto size =
            static_cast<std::uint64_t>(std::llround(kSmallest * std::pow(double(kLargest) / kSmallest, t)));
        const fsys::path path = folder / ("file" + std::to_string(i) + ".bin");
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t written = 0; written < size;) {
            // The block is refilled before every write, so large files do not repeat themselves.
            // The last write is cut to what remains: a 1,000-byte file takes only the first 125
            // words.
            for (auto& word : block) word = random();
            const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * 8);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            written += n;
        }
        paths.push_back(path.string());
        total += size;
    }
    return paths;
}

std::vector<std::string> ours_hash(cache::SourceShaCache& c, const std::vector<std::string>& paths, bool expect_hit) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        auto r = c.sha256_file(p, p);
        if (!r) die(r.error().display_chain());
        // A hit in a cold pass, or a miss in a warm one, would make the time stand for the wrong
        // case, so it ends the run.
        if (r->cache_hit != expect_hit) die("unexpected cache state for " + p);
        out.push_back(std::move(r->sha256));
    }
    return out;
}

// One process hashes all the files, so its start-up is in the time once. Digests come back in
// argument order, which lets main compare the two lists directly.
std::vector<std::string> sha256sum(const std::vector<std::string>& paths) {
    std::vector<std::string> args{"sha256sum", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::istringstream lines(run(args));
    std::vector<std::string> out;
    // A SHA-256 digest is 64 hex digits; the file name after it is dropped.
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(0, 64));
    return out;
}

struct Sizes {
    double seconds = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
};

Sizes ours_sizes(const std::vector<std::string>& paths) {
    // A new cache for each call keeps every round cold.
    cache::ImageDimCache c;
    Sizes s;
    const auto start = Clock::now();
    for (const auto& p : paths) {
        auto r = c.read_image_dimensions(p);
        if (!r) die(r.error().display_chain());
        s.sizes.emplace_back(r->width, r->height);
    }
    s.seconds = seconds_since(start);
    return s;
}

// The time is the one the script reports on its first line, not a clock around the process. The
// remaining output is read as width and height pairs in the order of the list.
Sizes pillow_sizes(const fsys::path& script, const fsys::path& list) {
    std::istringstream lines(run({kPython, script.string(), "sizes", list.string()}));
    Sizes s;
    std::string line;
    std::getline(lines, line);
    if (!line.starts_with("seconds=")) die("pillow answered " + line);
    s.seconds = std::stod(line.substr(8));
    // Stops at the end of the output or at the first thing that is no number; a list cut short
    // this way then fails the comparison in main.
    for (std::uint32_t w, h; lines >> w >> h;) s.sizes.emplace_back(w, h);
    return s;
}

}  // namespace

int main() {
    // The process id keeps runs that overlap out of each other's files.
    const fsys::path base = fsys::temp_directory_path() / ("quillo-bench-media-" + std::to_string(::getpid()));
    const fsys::path script = fsys::path(QUILLO_BENCH_DIR) / "media_image_sizes_pil.py";

    std::uint64_t total = 0;
    const auto hash_paths = make_hash_files(base / "hash", total);
    std::vector<double> ours_cold, theirs_cold, ours_warm;
    for (int round = 0; round < kRounds; ++round) {
        // Lives for one round: time_ours must find it empty, and the warm pass below relies on the
        // entries time_ours has put in.
        cache::SourceShaCache c;
        std::vector<std::string> ours, theirs;
        auto time_ours = [&] {
            const auto start = Clock::now();
            ours = ours_hash(c, hash_paths, false);
            ours_cold.push_back(seconds_since(start));
        };
        auto time_theirs = [&] {
            const auto start = Clock::now();
            theirs = sha256sum(hash_paths);
            theirs_cold.push_back(seconds_since(start));
        };
        // Taking turns at going first shares out any gain from files the other side has just read.
        if (round % 2 == 0)
            time_ours(), time_theirs();
        else
            time_theirs(), time_ours();
        if (ours != theirs) die("the digests differ");
        const auto start = Clock::now();
        if (ours_hash(c, hash_paths, true) != ours) die("the warm digests differ");
        ours_warm.push_back(seconds_since(start));
    }
    const double mb = static_cast<double>(total) / 1e6;
    // Both rates cover the same bytes, so a ratio above 1 means the cache hashed faster than
    // sha256sum.
    const double ours_rate = mb / median(ours_cold), theirs_rate = mb / median(theirs_cold);
    std::printf("SHA-256 of %d files, %.0f MB in all, %d interleaved rounds, medians:\n", kHashFiles, mb, kRounds);
    std::printf("| side | MB/s | ratio to sha256sum |\n|---|---|---|\n");
    std::printf("| cold, quillo | %.0f | %.2f |\n| cold, sha256sum | %.0f | 1.00 |\n", ours_rate,
                ours_rate / theirs_rate, theirs_rate);
    // The median covers all 200 files: 0.001 s would print as 5,000 ns per file.
    std::printf("| warm (hits), quillo | %.0f ns per file | |\n\n", median(ours_warm) / kHashFiles * 1e9);

    const fsys::path image_dir = base / "images";
    run({kPython, script.string(), "make", image_dir.string(), std::to_string(kImages)});
    std::vector<std::string> image_paths;
    for (const auto& entry : fsys::directory_iterator(image_dir)) image_paths.push_back(entry.path().string());
    // Directory iteration has no set order. Sorting fixes one, and the list file is written from
    // it, so both sides answer in the same order.
    std::sort(image_paths.begin(), image_paths.end());
    const fsys::path list = base / "images.txt";
    {
        // The inner scope closes the stream, so the list is completely written before the script
        // reads it.
        std::ofstream out(list);
        for (const auto& p : image_paths) out << p << '\n';
    }
    std::vector<double> ours_s, theirs_s;
    for (int round = 0; round < kRounds; ++round) {
        Sizes ours, theirs;
        if (round % 2 == 0)
            ours = ours_sizes(image_paths), theirs = pillow_sizes(script, list);
        else
            theirs = pillow_sizes(script, list), ours = ours_sizes(image_paths);
        // Checks order as well as values, since entry i of both lists must belong to the same
        // image.
        if (ours.sizes != theirs.sizes) die("the image sizes differ");
        ours_s.push_back(ours.seconds);
        theirs_s.push_back(theirs.seconds);
    }
    // 1,000 images at a median of 0.05 s give 20,000 images/s.
    const double ours_ips = kImages / median(ours_s), theirs_ips = kImages / median(theirs_s);
    std::printf(
        "image sizes of %d images (png, jpg, gif, webp lossy and lossless, tif, bmp, ico, tga, dds, ppm, pgm, pbm),\n"
        "cold, %d interleaved rounds, medians:\n",
        kImages, kRounds);
    std::printf("| side | images/s | ratio to Pillow |\n|---|---|---|\n");
    std::printf("| quillo | %.0f | %.1f |\n| Pillow | %.0f | 1.0 |\n", ours_ips, ours_ips / theirs_ips, theirs_ips);

    std::error_code ec;
    // The error_code overload does not throw on a file system error, so a failed clean-up leaves
    // the printed results and the exit code as they are.
    fsys::remove_all(base, ec);
    return 0;
}

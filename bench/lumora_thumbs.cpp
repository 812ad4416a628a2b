// Thumbnail preparation beside Pillow, in the same run over the same files: 200 photo-like JPEGs
// of 12 megapixels to the sides 320, 800 and 1600, quillo's `prepare_assets` (one request on the
// data-parallel pool) against Pillow's resize(..., LANCZOS) and WebP quality 80 in four worker
// processes (bench/lumora_thumbs_pil.py). Both sides do the same work: the JPEG decoded whole by
// libjpeg-turbo (accurate DCT, smooth chroma upsampling: Pillow's defaults), Lanczos3 from the
// whole image to each size, lossy WebP of quality 80 with libwebp's other settings at their
// defaults (method 4), every file written (quillo's also flushed to disk and renamed into place). The program runs on four
// processors, which the pool and the peer's processes inherit. Rounds alternate who goes first;
// every output's size is checked on both sides; medians are printed: images per second and their
// ratio, the cost of a request whose files are all cached beside one that makes them, and the
// peak resident memory of this process beside its budget (the decoded image times one plus the
// threads, plus 64 MiB). The photos (bench/photo_fixtures.hpp) are made once, on every processor
// given, and kept in the temporary folder between runs.
//
// Usage: bench_lumora_thumbs [--rounds N] (7 by default).

#include <sched.h>
#include <sys/resource.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumora/prepare_assets.hpp"
#include "peer_output.hpp"
#include "photo_fixtures.hpp"
#include "run_conditions.hpp"

namespace {

namespace fsys = std::filesystem;
namespace thumbs = vnkn_serve::lumora_thumbs;
using Clock = std::chrono::steady_clock;

constexpr int kImages = 200;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
constexpr int kThreads = 4;
const std::vector<std::uint32_t> kSides = {320, 800, 1600};
const char* const kPython = "/usr/bin/python3";

[[noreturn]] void die(const std::string& why) { bench_support::die("lumora_thumbs", why); }

std::string run(const std::vector<std::string>& args) { return bench_support::peer_output("lumora_thumbs", args); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using Sizes = std::vector<std::pair<int, int>>;

// The sizes both sides must give, in image and side order.
Sizes expected_sizes(std::size_t images) {
    Sizes sizes;
    for (std::size_t i = 0; i < images; ++i)
        for (std::uint32_t side : kSides) sizes.emplace_back(side, side * kHeight / kWidth);
    return sizes;
}

// Keeps the first `count` processors of this process's mask.
void pin_to(int count) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) die("cannot read the processor mask");
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
        if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &chosen), ++kept;
    if (kept < count) die("fewer than " + std::to_string(count) + " processors");
    if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) die("cannot set the processor mask");
}

thumbs::LumoraPrepareAssetsForm form_of(const fsys::path& cache, const std::vector<std::string>& paths) {
    thumbs::LumoraPrepareAssetsForm form{cache.string(), {}};
    for (const auto& p : paths) form.items.push_back({p, kSides});
    return form;
}

struct Run {
    double seconds = 0;
    Sizes sizes;
};

Run ours(const fsys::path& cache, const std::vector<std::string>& paths) {
    fsys::remove_all(cache);
    const auto form = form_of(cache, paths);
    Run r;
    const auto start = Clock::now();
    auto out = thumbs::prepare_assets(form);
    r.seconds = seconds_since(start);
    if (!out) die(out.error().code + ": " + out.error().message);
    for (const auto& asset : out->items)
        for (const auto& v : asset.variants) {
            std::ifstream in(v.path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            int w = 0, h = 0;
            if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h))
                die("not a WebP file: " + v.path);
            r.sizes.emplace_back(w, h);
        }
    return r;
}

Run pillow(const fsys::path& script, const fsys::path& list, const fsys::path& out) {
    fsys::remove_all(out);
    std::istringstream lines(
        run({kPython, script.string(), list.string(), out.string(), "320,800,1600", std::to_string(kThreads)}));
    Run r;
    std::string line;
    std::getline(lines, line);
    if (!line.starts_with("seconds=")) die("pillow answered " + line);
    r.seconds = std::stod(line.substr(8));
    for (int w, h; lines >> w >> h;) r.sizes.emplace_back(w, h);
    return r;
}

// The median seconds of one request for `path` with the sides, its cache emptied first or not.
double one_request(const fsys::path& cache, const std::string& path, bool cold, int times) {
    std::vector<double> seconds;
    for (int i = 0; i < times; ++i) {
        if (cold) fsys::remove_all(cache);
        const auto form = form_of(cache, {path});
        const auto start = Clock::now();
        auto out = thumbs::prepare_assets(form);
        seconds.push_back(seconds_since(start));
        if (!out) die(out.error().message);
    }
    return median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    const fsys::path base = fsys::temp_directory_path() / "quillo-bench-thumbs";
    const fsys::path script = fsys::path(QUILLO_BENCH_DIR) / "lumora_thumbs_pil.py";
    const std::vector<std::string> paths =
        bench_support::photo_fixtures("lumora_thumbs", base / "photos", kImages, kWidth, kHeight);
    pin_to(kThreads);
    bench_support::print_run_conditions();
    const fsys::path list = base / "photos.txt";
    {
        std::ofstream out(list);
        for (const auto& p : paths) out << p << '\n';
    }
    const Sizes expected = expected_sizes(paths.size());
    std::vector<double> ours_s, theirs_s, ratios;
    for (int round = 0; round < rounds; ++round) {
        Run a, b;
        if (round % 2 == 0)
            a = ours(base / "cache", paths), b = pillow(script, list, base / "pillow");
        else
            b = pillow(script, list, base / "pillow"), a = ours(base / "cache", paths);
        if (a.sizes != expected) die("quillo's thumbnails have other sizes");
        if (b.sizes != expected) die("Pillow's thumbnails have other sizes");
        ours_s.push_back(a.seconds);
        theirs_s.push_back(b.seconds);
        ratios.push_back(b.seconds / a.seconds);
        std::fprintf(stderr, "round %d: quillo %.1f s, Pillow %.1f s\n", round + 1, a.seconds, b.seconds);
    }
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mib = usage.ru_maxrss / 1024.0;
    const double decoded_mib = double(kWidth) * kHeight * 3 / (1 << 20);
    const double budget_mib = decoded_mib * (1 + kThreads) + 64;

    // The cache holds every file of the last round: a hit, beside misses on a cache emptied each time.
    const double hit = one_request(base / "cache", paths[0], false, 21);
    const double miss = one_request(base / "hit-miss", paths[1], true, 5);

    const double ours_ips = kImages / median(ours_s), theirs_ips = kImages / median(theirs_s);
    std::printf(
        "%d JPEGs of %ux%u to sides 320, 800, 1600 (lossy WebP 80), %d processors, %d interleaved rounds, medians:\n",
        kImages, kWidth, kHeight, kThreads, rounds);
    std::printf("| side | images/s | ratio to Pillow |\n|---|---|---|\n");
    std::printf("| quillo (one request on the pool) | %.2f | %.2f |\n| Pillow (4 processes) | %.2f | 1.00 |\n",
                ours_ips, ours_ips / theirs_ips, theirs_ips);
    std::printf("rounds' ratios %.2f-%.2f (goal >= 1)\n\n", *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("| request of one image, 3 sizes | ms |\n|---|---|\n| all cached | %.2f |\n| none cached | %.1f |\n",
                hit * 1e3, miss * 1e3);
    std::printf("| miss / hit | %.0f times |\n\n", miss / hit);
    std::printf("peak resident memory %.0f MiB; budget %.0f MiB (decoded image %.0f MiB x (1 + %d threads) + 64 MiB)\n",
                peak_mib, budget_mib, decoded_mib, kThreads);
    std::error_code ec;
    fsys::remove_all(base / "cache", ec);
    fsys::remove_all(base / "pillow", ec);
    fsys::remove_all(base / "hit-miss", ec);
    return 0;
}

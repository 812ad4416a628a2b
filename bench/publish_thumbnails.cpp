// Thumbnails of the publish media back end beside Pillow, in the same run over the same files:
// 100 photo-like JPEGs of 4000 x 3000 (bench/photo_fixtures.hpp, shared with bench_lumora_thumbs)
// to 400 pixels wide, written as JPEG of quality 75, one after another on one thread:
// FsMediaBackend's write_thumbnail (codec-scaled decoding while the box stays covered, area
// averaging) against Pillow twice (bench/publish_thumbnails_pil.py, one process, timed inside it):
// with its defaults (Image.thumbnail and save), and doing the same work as the back end. Rounds
// turn the order of the three; every output's size is checked on all sides (read back from the
// files); medians are printed: images per second, the ratios, and the peak resident memory of
// this process above its resident memory at the start.
//
// Pillow's defaults decode at a quarter of the sides (draft mode asks for twice the box) and
// then reduce and resample; the back end decodes at an eighth (the smallest scale still covering
// the box) and averages areas, and so does Pillow's second run (draft to the box, then the box
// filter): the same files in, thumbnails of the same size and format out.
//
// Usage: bench_publish_thumbnails [--rounds N] (7 by default).

#include <sys/resource.h>
#include <unistd.h>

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

#include "base/image/image.hpp"
#include "fs_media_backend/fs_media_backend.hpp"
#include "peer_output.hpp"
#include "photo_fixtures.hpp"
#include "run_conditions.hpp"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kImages = 100;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
constexpr std::uint32_t kThumbWidth = 400;
const char* const kPython = "/usr/bin/python3";

[[noreturn]] void die(const std::string& why) { bench_support::die("publish_thumbnails", why); }

std::string run(const std::vector<std::string>& args) { return bench_support::peer_output("publish_thumbnails", args); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string slurp(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Resident memory now, from /proc/self/statm, in MiB.
double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

using Sizes = std::vector<std::pair<int, int>>;

struct Run {
    double seconds = 0;
    Sizes sizes;
};

Sizes sizes_of_files(const std::vector<fsys::path>& files) {
    Sizes sizes;
    for (const auto& file : files) {
        const std::string bytes = slurp(file);
        if (!bytes.starts_with("\xFF\xD8\xFF")) die("not a JPEG file: " + file.string());
        auto size = base::image::probe(bytes);
        if (!size) die("unreadable thumbnail " + file.string());
        sizes.emplace_back(size->width, size->height);
    }
    return sizes;
}

Run ours(const vantle_publish::fs_media_backend::FsMediaBackend& backend, const fsys::path& out,
         const std::vector<std::string>& paths) {
    fsys::remove_all(out);
    fsys::create_directories(out);
    std::vector<fsys::path> outputs;
    for (const auto& p : paths) outputs.push_back(out / (fsys::path(p).stem().string() + "-400x.jpg"));
    Run r;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto box = backend.write_thumbnail(paths[i], outputs[i].string(), kThumbWidth, std::nullopt);
        if (!box) die(box.error().display_chain());
    }
    r.seconds = seconds_since(start);
    r.sizes = sizes_of_files(outputs);
    return r;
}

Run pillow(const fsys::path& script, const std::string& mode, const fsys::path& list, const fsys::path& out,
           const std::vector<std::string>& paths) {
    fsys::remove_all(out);
    std::istringstream lines(
        run({kPython, script.string(), list.string(), out.string(), std::to_string(kThumbWidth), mode}));
    Run r;
    std::string line;
    std::getline(lines, line);
    if (!line.starts_with("seconds=")) die("pillow answered " + line);
    r.seconds = std::stod(line.substr(8));
    Sizes reported;
    for (int w, h; lines >> w >> h;) reported.emplace_back(w, h);
    std::vector<fsys::path> outputs;
    for (const auto& p : paths) outputs.push_back(out / (fsys::path(p).stem().string() + "-400x.jpg"));
    r.sizes = sizes_of_files(outputs);
    if (r.sizes != reported) die("Pillow's files differ from the sizes it reported");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    const fsys::path base = fsys::temp_directory_path() / "quillo-bench-thumbs";
    const std::vector<std::string> paths =
        bench_support::photo_fixtures("publish_thumbnails", base / "photos", kImages, kWidth, kHeight);
    const double start_mib = resident_mib();
    bench_support::print_run_conditions();
    const fsys::path list = base / "publish-photos.txt";
    {
        std::ofstream out(list);
        for (const auto& p : paths) out << p << '\n';
    }
    const fsys::path script = fsys::path(QUILLO_BENCH_DIR) / "publish_thumbnails_pil.py";
    const Sizes expected(kImages, {kThumbWidth, kThumbWidth * kHeight / kWidth});
    const vantle_publish::fs_media_backend::FsMediaBackend backend;
    // Pillow with its defaults, and Pillow doing the back end's work.
    const std::string modes[2] = {"defaults", "covering"};
    std::vector<double> ours_s, theirs_s[2];
    for (int round = 0; round < rounds; ++round) {
        Run a, b[2];
        // Each round turns the order of the three one step further.
        for (int turn = 0; turn < 3; ++turn) {
            const int who = (round + turn) % 3;
            if (who == 0)
                a = ours(backend, base / "publish-ours", paths);
            else
                b[who - 1] = pillow(script, modes[who - 1], list, base / "publish-pillow", paths);
        }
        if (a.sizes != expected) die("quillo's thumbnails have other sizes");
        if (b[0].sizes != expected || b[1].sizes != expected) die("Pillow's thumbnails have other sizes");
        ours_s.push_back(a.seconds);
        for (int m = 0; m < 2; ++m) theirs_s[m].push_back(b[m].seconds);
        std::fprintf(stderr, "round %d: quillo %.2f s, Pillow (defaults) %.2f s, Pillow (covering) %.2f s\n", round + 1,
                     a.seconds, b[0].seconds, b[1].seconds);
    }
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mib = usage.ru_maxrss / 1024.0;

    const double ours_ips = kImages / median(ours_s);
    const double defaults_ips = kImages / median(theirs_s[0]), covering_ips = kImages / median(theirs_s[1]);
    std::printf("%d JPEGs of %ux%u to %u pixels wide (JPEG quality 75), one thread, %d interleaved rounds, medians:\n",
                kImages, kWidth, kHeight, kThumbWidth, rounds);
    std::printf("| side | images/s | quillo's ratio to it |\n|---|---|---|\n");
    std::printf("| quillo (FsMediaBackend::write_thumbnail: decoded at 1/8, area averaging) | %.2f | |\n", ours_ips);
    std::printf("| Pillow, defaults (Image.thumbnail: decoded at 1/4, reduce, bicubic) | %.2f | %.2f |\n", defaults_ips,
                ours_ips / defaults_ips);
    std::printf("| Pillow, the same work (draft to 1/8, box filter) | %.2f | %.2f |\n\n", covering_ips,
                ours_ips / covering_ips);
    std::printf("peak resident memory %.1f MiB, %.1f MiB above the start (goal: under 64 MiB)\n", peak_mib,
                peak_mib - start_mib);
    std::error_code ec;
    fsys::remove_all(base / "publish-ours", ec);
    fsys::remove_all(base / "publish-pillow", ec);
    fsys::remove(list, ec);
    return 0;
}

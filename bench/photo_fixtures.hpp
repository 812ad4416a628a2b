#pragma once
// Photo-like JPEG fixtures for the thumbnail benchmarks: smooth colour fields (a 16 x 12 grid of
// random colours, interpolated) under a fine sensor-like grain, softened by a 3 x 3 smoothing
// filter, saved as JPEG of quality 85 (4:2:0). Every image is its own (seeded by its number);
// files already there are kept, new ones are written through a temporary name and renamed, on
// as many threads as the process may use, in a child process (so that the memory this takes is
// not counted in the benchmark's own peak). Call it before the benchmark starts any thread.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/image/image.hpp"
#include "peer_output.hpp"

namespace bench_support {

namespace photo_detail {

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Roughly normal with mean 0 and deviation 1: four uniforms summed.
    float normal() {
        const std::uint64_t v = next();
        const float sum = float(v & 0xFFFF) + float(v >> 16 & 0xFFFF) + float(v >> 32 & 0xFFFF) + float(v >> 48);
        return (sum / 65535.0f - 2.0f) * 1.7320508f;
    }
};

inline base::image::Image photo(std::uint32_t width, std::uint32_t height, std::uint64_t seed) {
    constexpr int kGridW = 16, kGridH = 12;
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    float grid[kGridH][kGridW][3];
    for (auto& row : grid)
        for (auto& cell : row)
            for (float& c : cell) c = float(rng.next() % 256);
    // The field with the grain blended in (deviation 24, weight 0.12, around grey).
    std::vector<float> field(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        const float gy = (y + 0.5f) * kGridH / height - 0.5f;
        const int y0 = std::clamp(int(std::floor(gy)), 0, kGridH - 1), y1 = std::min(y0 + 1, kGridH - 1);
        float ty = std::clamp(gy - y0, 0.0f, 1.0f);
        ty = ty * ty * (3 - 2 * ty);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float gx = (x + 0.5f) * kGridW / width - 0.5f;
            const int x0 = std::clamp(int(std::floor(gx)), 0, kGridW - 1), x1 = std::min(x0 + 1, kGridW - 1);
            float tx = std::clamp(gx - x0, 0.0f, 1.0f);
            tx = tx * tx * (3 - 2 * tx);
            const float grain = 128 + 24 * rng.normal();
            float* out = &field[(std::size_t{y} * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const float top = grid[y0][x0][c] + (grid[y0][x1][c] - grid[y0][x0][c]) * tx;
                const float bottom = grid[y1][x0][c] + (grid[y1][x1][c] - grid[y1][x0][c]) * tx;
                out[c] = (top + (bottom - top) * ty) * 0.88f + grain * 0.12f;
            }
        }
    }
    // Smoothed with the kernel 1 1 1 / 1 5 1 / 1 1 1 over 13, edges repeated.
    base::image::Image image{width, height, 3, std::string(field.size(), '\0')};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float sum = 4 * field[(std::size_t{y} * width + x) * 3 + c];
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const auto sy = std::uint32_t(std::clamp<std::int64_t>(std::int64_t{y} + dy, 0, height - 1));
                        const auto sx = std::uint32_t(std::clamp<std::int64_t>(std::int64_t{x} + dx, 0, width - 1));
                        sum += field[(std::size_t{sy} * width + sx) * 3 + c];
                    }
                image.pixels[(std::size_t{y} * width + x) * 3 + c] =
                    static_cast<char>(std::clamp(int(std::lround(sum / 13)), 0, 255));
            }
    return image;
}

}  // namespace photo_detail

// The paths DIR/photo0000.jpg ... of `count` fixtures of `width` x `height`, made where missing.
inline std::vector<std::string> photo_fixtures(const std::string& bench, const std::filesystem::path& folder, int count,
                                               std::uint32_t width, std::uint32_t height) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%04d.jpg", i);
        paths.push_back((folder / name).string());
    }
    if (std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return std::filesystem::exists(p); }))
        return paths;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) die(bench, "cannot start the process that makes the photo fixtures");
    if (child == 0) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        const int threads = sched_getaffinity(0, sizeof mask, &mask) == 0 ? std::max(1, CPU_COUNT(&mask)) : 1;
        std::atomic<int> next = 0;
        std::atomic<bool> failed = false;
        auto work = [&] {
            for (int i; (i = next++) < count && !failed;) {
                if (std::filesystem::exists(paths[i])) continue;
                auto jpeg = base::image::encode_jpeg(photo_detail::photo(width, height, 90 + i), 85);
                const std::string part = paths[i] + ".part";
                std::ofstream(part, std::ios::binary) << (jpeg ? *jpeg : std::string());
                std::error_code ec;
                if (!jpeg || (std::filesystem::rename(part, paths[i], ec), ec)) failed = true;
            }
        };
        {
            std::vector<std::jthread> pool;
            for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        }
        _exit(failed ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(bench, "cannot write the photo fixtures in " + folder.string());
    return paths;
}

}  // namespace bench_support

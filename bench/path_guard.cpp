// The path guard on deep paths, each shape at n and 4n components: the time of one strict and one
// lenient guard call (medians over interleaved rounds) and their ratio (about 4 when linear).
// Paths past the guard's bounds are timed too: they must be refused at once, whatever their size.
// Usage: bench_path_guard [--rounds N] [--only TEXT] (only the shapes whose name holds TEXT)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillo_utils/safe_join.hpp"
#include "support/temp_dir.hpp"

namespace sfs = std::filesystem;
namespace vfs = vnkn_serve::fs;
using Clock = std::chrono::steady_clock;

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

struct Shape {
    const char* name;
    std::size_t n;
    std::size_t existing;  // how many "d" folders the work-dir holds, nested (at 4n: four times as many)
    std::string (*make)(std::size_t);
};

double time_ms(const sfs::path& ws, const std::string& rel, bool strict, std::string& outcome) {
    const auto start = Clock::now();
    auto r = strict ? vfs::safe_join(ws, rel) : vfs::safe_join_resolved(ws, rel);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    outcome = r ? "ok" : r.error().code;
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Nested folders d/d/... `depth` deep, made one level at a time beneath the last.
void make_nested(const sfs::path& at, std::size_t depth) {
    sfs::path p = at;
    for (std::size_t i = 0; i < depth; ++i) {
        p /= "d";
        sfs::create_directory(p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string_view only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[++i];
    }

    const Shape shapes[] = {
        {"missing: \"a/\" x n + \"x.md\"", 1000, 0, [](std::size_t n) { return repeat("a/", n) + "x.md"; }},
        {"missing below n folders", 250, 1, [](std::size_t n) { return repeat("d/", n) + "x.md"; }},
        {"existing folder n deep", 250, 1, [](std::size_t n) { return repeat("d/", n); }},
        {"refused: \"a/\" x 5n + \"x.md\"", 4000, 0, [](std::size_t n) { return repeat("a/", 5 * n) + "x.md"; }},
        {"refused: n KiB in one name", 64, 0, [](std::size_t n) { return std::string(n << 10, 'a'); }},
    };
    std::printf("%-30s %6s %12s %12s %7s %12s %12s %7s  %s\n", "shape", "n", "strict n", "strict 4n", "ratio",
                "lenient n", "lenient 4n", "ratio", "outcome");
    for (const Shape& s : shapes) {
        if (std::string_view(s.name).find(only) == std::string_view::npos) continue;
        test_support::TempDir small("quillo-bench"), large("quillo-bench");
        if (s.existing) {
            make_nested(small.path(), s.n);
            make_nested(large.path(), 4 * s.n);
        }
        const std::string rel_n = s.make(s.n), rel_4n = s.make(4 * s.n);
        std::vector<double> t[4];
        std::string outcome;
        for (int r = 0; r < rounds; ++r) {
            t[0].push_back(time_ms(small.path(), rel_n, true, outcome));
            t[1].push_back(time_ms(large.path(), rel_4n, true, outcome));
            t[2].push_back(time_ms(small.path(), rel_n, false, outcome));
            t[3].push_back(time_ms(large.path(), rel_4n, false, outcome));
        }
        const double m[4] = {median(t[0]), median(t[1]), median(t[2]), median(t[3])};
        std::printf("%-30s %6zu %12.3f %12.3f %7.2f %12.3f %12.3f %7.2f  %s\n", s.name, s.n, m[0], m[1], m[1] / m[0],
                    m[2], m[3], m[3] / m[2], outcome.c_str());
        std::fflush(stdout);
    }
    std::printf("(times in ms, medians of %d rounds; n and 4n interleaved)\n", rounds);
}

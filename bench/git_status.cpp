// Status of a work tree with 20,000 files and 100 changes: our status against `git status --porcelain`.

#include <benchmark/benchmark.h>
#include <git2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "vnkn_serve/git/status.hpp"

namespace {
namespace fsys = std::filesystem;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

void write(const fsys::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The work tree, made once for the whole run.
struct Tree {
    fsys::path root;
    fsys::path home;

    Tree() {
        root = fsys::temp_directory_path() / ("quillo-bench-status-" + std::to_string(::getpid()));
        home = root.string() + "-home";
        fsys::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_AUTHOR_NAME", "Bench", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "bench@example.invalid", 1);
        ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "bench@example.invalid", 1);
        git_libgit2_init();
        for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL})
            git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home.c_str());
        for (int d = 0; d < kFolders; ++d) {
            fsys::path folder = root / ("notes" + std::to_string(d));
            fsys::create_directories(folder);
            for (int f = 0; f < kFilesPerFolder; ++f)
                write(folder / ("note" + std::to_string(f) + ".md"), "# Note " + std::to_string(d * 1000 + f) + "\n\nbody\n");
        }
        std::string in = "cd '" + root.string() + "' && ";
        // Packed now rather than by an automatic gc in the background, which would run during
        // the measurements and keep the tree from being removed at the end.
        if (sh(in + "git init -q && git add -A && git -c gc.auto=0 -c maintenance.auto=false commit -q -m base && "
                    "git gc -q") != 0)
            std::abort();
        // 100 changes: 50 modified, 30 new, 20 deleted.
        for (int i = 0; i < 50; ++i) write(root / ("notes" + std::to_string(i)) / "note1.md", "changed\n");
        for (int i = 0; i < 30; ++i) write(root / ("notes" + std::to_string(i)) / "new.md", "new\n");
        for (int i = 0; i < 20; ++i) fsys::remove(root / ("notes" + std::to_string(100 + i)) / "note2.md");
        // Both tools start from a fresh index stat cache.
        sh(in + "git status --porcelain >/dev/null");
    }
    ~Tree() {
        std::error_code ec;
        fsys::remove_all(root, ec);
        fsys::remove_all(home, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

void BM_quillo_status(benchmark::State& state) {
    const auto& root = tree().root;
    size_t lines = 0;
    for (auto _ : state) {
        auto r = vnkn_serve::git::status::status(root);
        if (!r) state.SkipWithError(r.error().message.c_str());
        lines = r ? static_cast<size_t>(std::count(r->porcelain.begin(), r->porcelain.end(), '\n') + 1) : 0;
        benchmark::DoNotOptimize(r);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void run_git_status(benchmark::State& state, const char* options) {
    std::string cmd = "cd '" + tree().root.string() + "' && git " + options + "status --porcelain";
    size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) ++lines;
        ::pclose(p);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_git_status_porcelain(benchmark::State& state) { run_git_status(state, ""); }
// git without its threaded index preload, for a like-for-like single-thread figure.
void BM_git_status_porcelain_one_thread(benchmark::State& state) { run_git_status(state, "-c core.preloadIndex=false "); }

BENCHMARK(BM_quillo_status)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_git_status_porcelain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_git_status_porcelain_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the two times side by side and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double ours = ms_["BM_quillo_status/real_time"], git = ms_["BM_git_status_porcelain/real_time"];
        double git_one = ms_["BM_git_status_porcelain_one_thread/real_time"];
        if (ours > 0 && git > 0 && git_one > 0)
            std::printf("status of %d files, 100 changes: quillo %.2f ms, git %.2f ms (one thread %.2f ms), "
                        "ratio quillo/git %.2f (one thread %.2f)\n",
                        kFolders * kFilesPerFolder, ours, git, git_one, ours / git, ours / git_one);
    }

private:
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tree();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Publishing an exported site of 2,000 files to a branch of a bare remote on disk: the first push
// and then a push of one changed file, by the publish push against the same steps with the `git`
// program (clone, mirror with rsync, add -A, commit, push; each started without a shell) to an
// equal remote. Rounds interleave who goes first; every round starts from fresh copies of one
// remote and checks that both remotes end with the same tree. Prints the medians and the ratios,
// and what the git flow takes for the changed file when it keeps its work clone from the first
// push (fetch and reset instead of a clone), timed after both sides of each round. The publish push
// removes its work clone before it returns; the git flow's removal of its own (rm -rf) is timed
// apart, and shown as a second figure.

#include <git2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "peer_output.hpp"
#include "publish/push/run_push.hpp"
#include "run_conditions.hpp"

namespace {
namespace fsys = std::filesystem;
namespace push = vnkn_serve::publish::push;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 100;
constexpr int kPagesPerFolder = 19;  // with the 100 style sheets: 2,000 files
constexpr int kRounds = 9;

[[noreturn]] void die(const std::string& why) { bench_support::die("publish_push", why); }

std::string run(const std::vector<std::string>& args) { return bench_support::peer_output("publish_push", args); }

std::string git(const fsys::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.string()});
    return run(args);
}

void write(const fsys::path& p, const std::string& text) {
    fsys::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A page of about 6 KB, as an exported post is.
std::string page(int n) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Post " + std::to_string(n) +
                       "</title><link rel=\"stylesheet\" href=\"../style.css\"></head><body><article>";
    for (int p = 0; p < 40; ++p)
        html += "<p>Paragraph " + std::to_string(p) + " of post " + std::to_string(n) +
                ": notes on gardens, tools and the weather, kept for later reading.</p>\n";
    return html + "</article></body></html>\n";
}

void make_dist(const fsys::path& dist) {
    for (int f = 0; f < kFolders; ++f) {
        const fsys::path folder = dist / ("posts" + std::to_string(f));
        write(folder / "style.css",
              "body{font:16px/1.5 serif;max-width:40em;margin:auto}\n/* " + std::to_string(f) + " */\n");
        for (int p = 0; p < kPagesPerFolder; ++p)
            write(folder / ("post" + std::to_string(p)) / "index.html", page(f * 100 + p));
    }
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Timings {
    std::vector<double> quillo, git;
    std::vector<double> git_removed;  // git's flow and the removal of its work clone, as ours removes its own
};

struct Round {
    fsys::path base;
    fsys::path workspace;  // holds the dist folder the publish push reads
    fsys::path quillo_remote, git_remote;
    fsys::path kept_remote, kept_clone;  // the git flow that keeps its work clone between pushes
};

double time_quillo(const Round& r) {
    push::PushRequest request{r.workspace.string(), r.quillo_remote.string(), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt};
    const auto start = Clock::now();
    auto out = push::run_push(request, std::make_shared<std::atomic<bool>>(false));
    const double ms = ms_since(start);
    if (!out) die("publish push failed: " + out.error().code + " " + out.error().message);
    if (out->no_change) die("publish push found nothing to publish");
    return ms;
}

void mirror_and_push(const Round& r, const fsys::path& work) {
    run({"rsync", "-a", "--delete", "--exclude=/.git", (r.workspace / "__vantle/dist").string() + "/",
         work.string() + "/"});
    git(work, {"add", "-A"});
    git(work, {"commit", "-q", "-m", "publish dist"});
    git(work, {"push", "-q", "origin", "dist"});
}

void time_git(const Round& r, int n, Timings& t) {
    const fsys::path work = r.base / ("git-work-" + std::to_string(n));
    const auto start = Clock::now();
    run({"git", "clone", "-q", "--branch", "dist", r.git_remote.string(), work.string()});
    mirror_and_push(r, work);
    t.git.push_back(ms_since(start));
    run({"rm", "-rf", work.string()});
    t.git_removed.push_back(ms_since(start));
}

// The git flow with a work clone kept from the last push: fetch and reset in place of the clone.
double time_git_kept(const Round& r) {
    const auto start = Clock::now();
    git(r.kept_clone, {"fetch", "-q", "origin", "dist"});
    git(r.kept_clone, {"reset", "-q", "--hard", "origin/dist"});
    mirror_and_push(r, r.kept_clone);
    return ms_since(start);
}

std::string tree_of(const fsys::path& remote) { return git(remote, {"rev-parse", "dist^{tree}"}); }

void one_push(const Round& r, Timings& t, bool quillo_first, int n) {
    if (quillo_first) {
        t.quillo.push_back(time_quillo(r));
        time_git(r, n, t);
    } else {
        time_git(r, n, t);
        t.quillo.push_back(time_quillo(r));
    }
    if (tree_of(r.quillo_remote) != tree_of(r.git_remote)) die("the remotes differ after push " + std::to_string(n));
}

}  // namespace

int main() {
    bench_support::print_run_conditions();
    const fsys::path base = fsys::temp_directory_path() / ("quillo-bench-push-" + std::to_string(::getpid()));
    const fsys::path home = base / "home";
    fsys::create_directories(home);
    for (auto [name, value] : {std::pair{"HOME", home.c_str()}, std::pair{"XDG_CONFIG_HOME", home.c_str()}})
        ::setenv(name, value, 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
    for (const char* who : {"AUTHOR", "COMMITTER"}) {
        ::setenv((std::string("GIT_") + who + "_NAME").c_str(), "Bench", 1);
        ::setenv((std::string("GIT_") + who + "_EMAIL").c_str(), "bench@example.invalid", 1);
    }
    git_libgit2_init();
    for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL})
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home.c_str());

    // One remote whose default branch "dist" holds a README: copied afresh for both sides each round.
    const fsys::path pristine = base / "pristine.git";
    run({"git", "init", "-q", "--bare", "--initial-branch=dist", pristine.string()});
    const fsys::path seed = base / "seed";
    run({"git", "init", "-q", "--initial-branch=dist", seed.string()});
    write(seed / "README.md", "publish branch\n");
    git(seed, {"add", "-A"});
    git(seed, {"commit", "-q", "-m", "seed"});
    git(seed, {"push", "-q", pristine.string(), "dist"});

    Timings first, one_changed;
    std::vector<double> kept_clone;
    for (int round = 0; round < kRounds; ++round) {
        Round r{base / ("round-" + std::to_string(round)), {}, {}, {}};
        r.workspace = r.base / "workspace";
        r.quillo_remote = r.base / "quillo.git";
        r.git_remote = r.base / "git.git";
        r.kept_remote = r.base / "kept.git";
        r.kept_clone = r.base / "kept-work";
        fsys::create_directories(r.workspace / "__vantle");
        make_dist(r.workspace / "__vantle/dist");
        fsys::copy(pristine, r.quillo_remote, fsys::copy_options::recursive);
        fsys::copy(pristine, r.git_remote, fsys::copy_options::recursive);
        fsys::copy(pristine, r.kept_remote, fsys::copy_options::recursive);
        run({"git", "clone", "-q", "--branch", "dist", r.kept_remote.string(), r.kept_clone.string()});
        mirror_and_push(r, r.kept_clone);

        const bool quillo_first = round % 2 == 0;
        one_push(r, first, quillo_first, 1);
        write(r.workspace / "__vantle/dist/posts7/post3/index.html", page(1'000'000 + round));
        one_push(r, one_changed, !quillo_first, 2);
        kept_clone.push_back(time_git_kept(r));
        if (tree_of(r.kept_remote) != tree_of(r.git_remote)) die("the kept clone's remote differs");
        fsys::remove_all(r.base);
    }

    std::printf("publish of %d files to a bare remote on disk, %d interleaved rounds, medians:\n",
                kFolders * (kPagesPerFolder + 1), kRounds);
    std::printf(
        "| push | quillo ms (range) | git ms (range) | ratio quillo/git | git and rm -rf of its clone ms | ratio |\n"
        "|---|---|---|---|---|---|\n");
    for (const auto& [name, t] : {std::pair{"first push", &first}, std::pair{"one changed file", &one_changed}}) {
        const double q = median(t->quillo), g = median(t->git), gr = median(t->git_removed);
        std::printf("| %s | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | %.2f | %.1f | %.2f |\n", name, q,
                    *std::ranges::min_element(t->quillo), *std::ranges::max_element(t->quillo), g,
                    *std::ranges::min_element(t->git), *std::ranges::max_element(t->git), q / g, gr, q / gr);
    }
    std::printf("one changed file, git keeping its work clone (fetch and reset, no clone): %.1f ms\n",
                median(kept_clone));
    std::error_code ec;
    fsys::remove_all(base, ec);
    return 0;
}

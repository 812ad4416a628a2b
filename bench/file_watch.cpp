// Watching a tree of 5,000 folders and 50,000 files: our watcher against `inotifywait -m -r`
// (started without a shell, asked for the same events) on the same tree, in rounds that take
// turns. Each round times the set-up (until every folder is watched) and the notices of 10,000
// new files (until the notice of each has arrived: a Create notice on our side, a CREATE line on
// the peer's, every count checked). Prints the medians, their ratios and the resident memory each
// side gained by watching.
//
// Our side is the watch job's own pipeline (the inotify watcher, the event handler with the
// ignore rules, the unbounded queue and the 300 ms coalescer) feeding a broadcast with room for
// the whole burst, so the reader loses nothing: the job's broadcast of 100 lets a reader that
// falls behind lose notices by design. The notice time therefore holds the 300 ms window of the
// last batch. Usage: bench_file_watch [--rounds N]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/proc/child.hpp"
#include "base/proc/resident.hpp"
#include "peer_output.hpp"
#include "support/temp_dir.hpp"
#include "watcher/coalesce.hpp"
#include "watcher/event_handler.hpp"
#include "watcher/fs_events/fs_watcher.hpp"

namespace {

namespace sfs = std::filesystem;
namespace vw = vantle_publish::watcher;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 99;  // per top folder: 50 + 50 * 99 = 5,000 folders
constexpr int kFilesPerFolder = 10;
constexpr int kNewPerFolder = 2;  // 10,000 new files
constexpr int kFolders = kTopFolders * (1 + kSubFolders);
constexpr int kNewFiles = kFolders * kNewPerFolder;
constexpr auto kPatience = std::chrono::seconds(60);

[[noreturn]] void die(const std::string& why) { bench_support::die("file_watch", why); }

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<sfs::path> make_tree(const sfs::path& root) {
    std::vector<sfs::path> folders;
    for (int t = 0; t < kTopFolders; ++t) {
        const sfs::path top = root / ("topic" + std::to_string(t));
        folders.push_back(top);
        for (int s = 0; s < kSubFolders; ++s) folders.push_back(top / ("notes" + std::to_string(s)));
    }
    for (const auto& folder : folders) {
        sfs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::FILE* out = std::fopen((folder / ("note" + std::to_string(f) + ".md")).c_str(), "w");
            if (out == nullptr) die("cannot write the tree");
            std::fputs("# A note\n\nSome text.\n", out);
            std::fclose(out);
        }
    }
    return folders;
}

std::vector<sfs::path> new_file_paths(const std::vector<sfs::path>& folders, int round) {
    std::vector<sfs::path> out;
    for (const auto& folder : folders)
        for (int n = 0; n < kNewPerFolder; ++n)
            out.push_back(folder / ("new-" + std::to_string(round) + "-" + std::to_string(n) + ".md"));
    return out;
}

// The same for both sides: each file made, written and closed.
void create_files(const std::vector<sfs::path>& paths) {
    for (const auto& path : paths) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) die("cannot create " + path.string());
        if (::write(fd, "new\n", 4) != 4) die("cannot write " + path.string());
        ::close(fd);
    }
}

void remove_files(const std::vector<sfs::path>& paths) {
    for (const auto& path : paths) sfs::remove(path);
}

struct Figures {
    double setup_ms;
    double notices_ms;
    std::uint64_t resident_gain;
};

Figures run_ours(base::async::Runtime& runtime, const sfs::path& root, const std::vector<sfs::path>& files) {
    using Notices = base::async::BroadcastSender<vw::SharedNotify>;
    Notices notices(static_cast<std::size_t>(kNewFiles) * 4);
    auto receiver = notices.subscribe();
    const auto before = base::proc::own_resident_bytes().value_or(0);

    const auto start = Clock::now();
    auto [queue, queued] = base::async::channel<vw::SharedNotify>();
    auto watcher = vw::fs_events::FsWatcher::create(vw::WatchEventHandler(std::move(queue), vw::WatchedFolders({root})),
                                                    vw::needs_no_watch);
    if (!watcher) die(watcher.error().display_chain());
    if (auto watched = (*watcher)->watch(root); !watched) die(watched.error().display_chain());
    const auto watching = Clock::now();
    const auto after = base::proc::own_resident_bytes().value_or(0);
    auto coalescer = runtime.spawn(vw::coalesce_and_forward(std::move(queued), std::move(notices)));

    std::unordered_set<std::string> expected;
    for (const auto& f : files) expected.insert(f.string());
    const auto creating = Clock::now();
    create_files(files);
    std::size_t created = 0;
    while (created < expected.size()) {
        auto got = receiver.recv_for(kPatience);
        if (got.is_lagged()) die("our reader lagged");
        if (!got.has_value()) die("our notices stopped at " + std::to_string(created));
        const auto& n = *got.value();
        if (n.kind() == vw::FileNotify::Kind::Create && expected.erase(n.path().string()) == 1) ++created;
    }
    const auto arrived = Clock::now();
    watcher->reset();
    coalescer.join();
    return {ms_between(start, watching), ms_between(creating, arrived), after > before ? after - before : 0};
}

Figures run_peer(const sfs::path& root, const std::vector<sfs::path>& files) {
    const auto start = Clock::now();
    auto child =
        base::proc::Child::spawn({.argv = {"inotifywait", "-m", "-r", "-e",
                                           "create,delete,delete_self,modify,close_write,attrib,moved_from,moved_to",
                                           "--format", "%e %w%f", root.string()}});
    if (!child) die(child.error().display_chain());
    for (;;) {
        auto line = child->read_line(Clock::now() + kPatience);
        if (!line || line->kind != base::proc::ReadLine::Kind::Line) die("inotifywait did not set up its watches");
        if (line->stream == base::proc::Stream::Err && line->text == "Watches established.") break;
    }
    const auto watching = Clock::now();
    const auto resident = child->resident_bytes().value_or(0);

    std::unordered_set<std::string> expected;
    for (const auto& f : files) expected.insert("CREATE " + f.string());
    const auto creating = Clock::now();
    create_files(files);
    std::size_t created = 0;
    while (created < expected.size()) {
        auto line = child->read_line(Clock::now() + kPatience);
        if (!line || line->kind != base::proc::ReadLine::Kind::Line)
            die("inotifywait's lines stopped at " + std::to_string(created));
        if (line->stream == base::proc::Stream::Out && expected.erase(line->text) == 1) ++created;
    }
    const auto arrived = Clock::now();
    return {ms_between(start, watching), ms_between(creating, arrived), resident};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    const test_support::TempDir dir("quillo-bench-watch");
    const sfs::path root = dir.path() / "work";
    const auto folders = make_tree(root);
    // Both sides find the tree in the caches: one walk before the first round.
    std::size_t entries = 0;
    for (auto it = sfs::recursive_directory_iterator(root); it != sfs::recursive_directory_iterator(); ++it) ++entries;
    if (entries != static_cast<std::size_t>(kFolders) * (1 + kFilesPerFolder)) die("the tree is incomplete");

    base::async::Runtime runtime({.io_threads = 2, .blocking_threads = 2, .name = "bench-watch"});
    std::vector<double> our_setup, peer_setup, our_notices, peer_notices, setup_ratios, notice_ratios;
    std::uint64_t our_resident = 0, peer_resident = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto ours_files = new_file_paths(folders, 2 * round);
        const auto peer_files = new_file_paths(folders, 2 * round + 1);
        Figures ours{}, peer{};
        if (round % 2 == 0) {
            ours = run_ours(runtime, root, ours_files);
            peer = run_peer(root, peer_files);
        } else {
            peer = run_peer(root, peer_files);
            ours = run_ours(runtime, root, ours_files);
        }
        remove_files(ours_files);
        remove_files(peer_files);
        our_setup.push_back(ours.setup_ms);
        peer_setup.push_back(peer.setup_ms);
        our_notices.push_back(ours.notices_ms);
        peer_notices.push_back(peer.notices_ms);
        setup_ratios.push_back(ours.setup_ms / peer.setup_ms);
        notice_ratios.push_back(ours.notices_ms / peer.notices_ms);
        our_resident = std::max(our_resident, ours.resident_gain);
        peer_resident = std::max(peer_resident, peer.resident_gain);
    }

    std::printf("watching %d folders and %d files, %d new files, %d rounds taking turns, medians:\n", kFolders,
                kFolders * kFilesPerFolder, kNewFiles, rounds);
    std::printf("  set-up until watching   quillo %8.1f ms   inotifywait %8.1f ms   ratio %.2f (goal <= 1.5)\n",
                median(our_setup), median(peer_setup), median(setup_ratios));
    std::printf(
        "  notices of all new files quillo %7.1f ms   inotifywait %8.1f ms   ratio %.2f (quillo holds a 300 ms "
        "batch window)\n",
        median(our_notices), median(peer_notices), median(notice_ratios));
    std::printf("  notices lost: none (every new file's notice counted on both sides)\n");
    std::printf(
        "  resident memory: quillo +%.1f KiB (%.0f bytes per folder, goal < 1024), inotifywait %.1f KiB in all\n",
        static_cast<double>(our_resident) / 1024, static_cast<double>(our_resident) / kFolders,
        static_cast<double>(peer_resident) / 1024);
    return 0;
}

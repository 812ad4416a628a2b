// The file operations while another process swaps a folder of the workspace for a link that
// leads outside: nothing outside is ever written, read, moved or removed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace {

namespace sfs = std::filesystem;
using namespace vnkn_serve;

// A file that cannot be opened reads as an empty string, so a missing file fails the comparison
// instead of throwing.
std::string slurp(const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Swaps ws/d for a link to `outside` and back, as fast as it can, until stopped.
class Swapper {
public:
    // The thread starts in the initializer list and uses `stop_` and `swaps_` at once, so both
    // must stay declared before `thread_`.
    Swapper(const sfs::path& ws, const sfs::path& outside)
        : thread_([this, d = ws / "d", real = ws / "d.real", outside] {
              while (!stop_.load(std::memory_order_relaxed)) {
                  if (::rename(d.c_str(), real.c_str()) != 0) continue;
                  (void)::symlink(outside.c_str(), d.c_str());
                  // Yields while the link is in place, giving the file operations a chance to run
                  // into it.
                  std::this_thread::yield();
                  ::unlink(d.c_str());
                  (void)::rename(real.c_str(), d.c_str());
                  swaps_.fetch_add(1, std::memory_order_relaxed);
                  std::this_thread::yield();
              }
          }) {}
    // The flag is read only between rounds, so a round under way still takes the link away and
    // tries to put the folder back before the join returns.
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    long swaps() const { return swaps_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// Both sides hold a `target.md` with different text, and `keep` and `marker.md` start out only
// outside, so a call that followed the link would leave a trace or return foreign data.
TEST(FsRace, ALinkSwappedInNeverLeadsOutside) {
    test_support::TempDir outer;
    const sfs::path ws = outer.mkdir("ws");
    const sfs::path outside = outer.mkdir("outside");
    outer.write("outside/target.md", "secret");
    outer.write("outside/keep/k.md", "k");
    outer.write("outside/marker.md", "m");
    outer.write("ws/d/target.md", "inside");

    // At least this many rounds, and on until the link was swapped in often enough (bounded).
    constexpr int kRounds = 120;
    constexpr int kMaxRounds = 3000;
    constexpr long kMinSwaps = 20;
    int leaked_reads = 0;
    long swaps = 0;
    fs::WriteTurns turns;
    {
        Swapper swapper(ws, outside);
        // With 7 swaps after round 120 the loop goes on; with 20 it stops. At 3000 rounds it ends
        // regardless, so a starved swapper cannot hang the test.
        for (int i = 0; i < kMaxRounds && (i < kRounds || swapper.swaps() < kMinSwaps); ++i) {
            // A fresh number in the names keeps leftovers of a failed call from clashing with
            // later rounds.
            const std::string n = std::to_string(i);
            (void)fs::write_file(ws, "d/target.md", "inside", false, turns);
            (void)fs::write_file(ws, "d/new/w" + n + ".md", "w", false, turns);
            (void)fs::create_item(ws, "d/c" + n + ".md", false);
            (void)fs::create_item(ws, "d/keep", true);
            (void)fs::rename_item(ws, "d/c" + n + ".md", "d/r" + n + ".md");
            (void)fs::delete_item(ws, "d/r" + n + ".md");
            (void)fs::delete_item(ws, "d/keep");
            // A failed read is fine, since the folder may be away at that moment; only a read that
            // succeeds with other text counts.
            if (auto read = fs::read_file(ws, "d/target.md"); read && read->content != "inside") ++leaked_reads;
            if (auto raw = fs::read_raw(ws, "d/target.md"); raw && raw.value().bytes != "inside") ++leaked_reads;
            if (auto listed = fs::list_dir(ws, "d"); listed)
                for (const auto& e : listed->entries) leaked_reads += e.name == "marker.md";
        }
        // Read before the closing brace destroys the swapper; the checks below then run with no
        // swap in progress.
        swaps = swapper.swaps();
    }
    // Without a single swap the test would pass without having raced anything.
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(leaked_reads, 0);
    std::vector<std::string> left;
    for (const auto& e : sfs::recursive_directory_iterator(outside))
        left.push_back(e.path().lexically_relative(outside));
    // Directory iteration has no fixed order, so sort before comparing.
    std::sort(left.begin(), left.end());
    // The exact list catches both kinds of damage: a stray `new` or `c0.md` created outside, and a
    // `keep` that was deleted or moved.
    EXPECT_EQ(left, (std::vector<std::string>{"keep", "keep/k.md", "marker.md", "target.md"}));
    EXPECT_EQ(slurp(outside / "target.md"), "secret");
    EXPECT_EQ(slurp(outside / "keep/k.md"), "k");
}

}  // namespace

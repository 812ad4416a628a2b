#pragma once
// A note that a link to a file outside its root keeps replacing, for the tests of readers that
// must never follow such a link, also when it arrives between their check and their open.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace swap_test {

// Replaces `note` by rename, as fast as it can, in turns with a link to `outside` and with a
// regular file holding `inside`, until it goes.
class LinkSwapper {
public:
    LinkSwapper(std::filesystem::path note, std::filesystem::path outside, std::string inside)
        : thread_([this, note = std::move(note), outside = std::move(outside), inside = std::move(inside)] {
              for (int i = 0; !stop_.load(); ++i) {
                  std::filesystem::path staged = note;
                  staged.replace_filename(".staged-" + std::to_string(i));
                  std::error_code ec;
                  if (i % 2 == 0)
                      std::filesystem::create_symlink(outside, staged, ec);
                  else
                      std::ofstream(staged) << inside;
                  std::filesystem::rename(staged, note, ec);
              }
          }) {}
    ~LinkSwapper() {
        stop_ = true;
        thread_.join();
    }
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct SwappedReads {
    int inside = 0;   // reads that got the note's own text
    int other = 0;    // reads that got anything else: the outside file
    int refused = 0;  // reads that failed
};

// Reads `note` through `read` (text on success, nothing on failure) while a LinkSwapper replaces
// it: `min_reads` times, and on until a read has both got the note and been refused, since a
// swapper the scheduler parks in one state decides every read of that stretch. Gives up after
// two minutes.
template <class Read>
SwappedReads read_while_swapped(const std::filesystem::path& note, const std::filesystem::path& outside,
                                const std::string& inside, int min_reads, Read read) {
    SwappedReads reads;
    const LinkSwapper swapper(note, outside, inside);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (int i = 0; i < min_reads || reads.inside == 0 || reads.refused == 0; ++i) {
        if (std::chrono::steady_clock::now() > deadline) break;
        const std::optional<std::string> text = read();
        if (!text)
            ++reads.refused;
        else if (*text == inside)
            ++reads.inside;
        else
            ++reads.other;
    }
    return reads;
}

}  // namespace swap_test

// A search hands its files' hits over in the files' order, in runs that hold little more than
// kRunHitBytes each however many hits the files have.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "find/pattern.hpp"
#include "find/search.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vnkn_serve::find;

// A pool of one thread per unit, joined when it goes.
class Threads {
public:
    ~Threads() {
        for (auto& thread : threads_) thread.join();
    }
    RunBlocking pool() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            threads_.emplace_back(std::move(work));
        };
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// The hand-overs of a search for "e" below `root`, each file written as its path, a space,
// `per_hit` bytes for each of its hits and a line end.
std::vector<std::string> hand_overs(const test_support::TempDir& root, std::size_t per_hit) {
    Threads threads;
    auto pattern = build_regex("e", FindOption{}, false);
    EXPECT_TRUE(pattern.has_value());
    Search search{std::make_shared<const base::regex::UserPattern>(std::move(*pattern)),
                  false,
                  std::numeric_limits<std::size_t>::max(),
                  threads.pool(),
                  [per_hit](std::string& out, const FoundedItem& item) {
                      out += item.path;
                      out += ' ';
                      out.append(item.matched.size() * per_hit, '~');
                      out += '\n';
                  },
                  ""};
    std::vector<std::string> out;
    run_search(prepare_scope(root.path(), std::nullopt, std::nullopt), search, [&](WrittenHits hits) {
        out.push_back(std::move(hits.text));
        return true;
    });
    return out;
}

std::vector<std::string> paths_in(const std::vector<std::string>& texts) {
    std::vector<std::string> paths;
    for (const auto& text : texts)
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            paths.push_back(text.substr(at, text.find(' ', at) - at));
            at = end + 1;
        }
    return paths;
}

TEST(FindSearch, RunsOfManyHitsStayNearTheirBoundInTheFilesOrder) {
    test_support::TempDir root;
    for (int i = 0; i < 40; ++i) root.write("n" + std::to_string(i) + ".md", std::string(2000, 'e') + "\n");
    const std::size_t per_file = 2000 * 100 + 8;

    const std::vector<std::string> many = hand_overs(root, 100);
    const std::vector<std::string> few = hand_overs(root, 0);
    for (const auto& text : many) EXPECT_LE(text.size(), kRunHitBytes + per_file);
    EXPECT_GT(many.size(), few.size());
    ASSERT_EQ(paths_in(few).size(), 40u);
    EXPECT_EQ(paths_in(many), paths_in(few));
}

}  // namespace

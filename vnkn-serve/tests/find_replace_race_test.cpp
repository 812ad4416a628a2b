// A replace-all and a save of the same note at once: the save is never lost, whether it comes
// through the file API or from another program renaming its own file over the note. Each round
// saves the moment the replace has finished reading the note (seen through inotify), so the save
// lands between the replace's read and its commit or just after it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "base/json/value.hpp"
#include "service_suite.hpp"

namespace {
namespace find_replace_race_test {

namespace sfs = std::filesystem;
using base::json::Value;

// Reports when a file in the watched folder is closed after reading.
class ReadWatch {
public:
    explicit ReadWatch(const sfs::path& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_NOWRITE);
    }
    ~ReadWatch() { ::close(fd_); }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    // Drops the events so far.
    void drain() {
        char buffer[4096];
        while (::read(fd_, buffer, sizeof buffer) > 0) {}
    }
    // True when `name` was closed after reading within `deadline`.
    bool wait_read(const std::string& name, std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        alignas(inotify_event) char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && name == e->name) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

class FindReplaceRace : public test_support::ServiceSuite {
protected:
    test_support::TempDir dir;
};

TEST_F(FindReplaceRace, NoSaveIsLost) {
    // Large enough that replacing and staging it takes a while after the read.
    std::string base;
    for (int i = 0; i < 20000; ++i) base += "line foo " + std::to_string(i) + "\n";
    const sfs::path note = dir.write("n.md", base);
    const Value replace = Value::object({{"workDir", dir.str()},
                                         {"keyword", "foo"},
                                         {"replaced", "bar"},
                                         {"files", Value::array({Value::object({{"path", "n.md"}})})}});
    ReadWatch watch(dir.path());
    constexpr int kRounds = 200;
    int lost = 0;
    int skipped = 0;
    for (int round = 0; round < kRounds; ++round) {
        dir.write("n.md", base);
        watch.drain();
        const std::string saved = "saved " + std::to_string(round) + "\n" + base.substr(0, base.size() / 2);
        auto replaced = std::async(std::launch::async, [&] { return api().post("/find/replace", replace); });
        ASSERT_TRUE(watch.wait_read("n.md", std::chrono::seconds(30))) << "round " << round;
        if (round % 2 == 0) {
            const auto r =
                api().post("/fs/write", Value::object({{"workDir", dir.str()}, {"path", "n.md"}, {"content", saved}}));
            ASSERT_EQ(r.status, 200u) << r.body;
        } else {
            const sfs::path own = dir.write(".own-save", saved);
            ASSERT_EQ(std::rename(own.c_str(), note.c_str()), 0);
        }
        const auto answer = replaced.get();
        ASSERT_EQ(answer.status, 200u) << answer.body;
        const Value v = answer.json();
        if (const Value* list = v.find("data")->find("skipped")) {
            ASSERT_EQ(list->as_array().size(), 1u);
            EXPECT_EQ(list->as_array()[0].find("path")->as_string(), "n.md");
            EXPECT_EQ(list->as_array()[0].find("reason")->as_string(), "changed");
            ++skipped;
        }
        if (dir.read("n.md") != saved) ++lost;
    }
    EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds (" << skipped << " replaces skipped the note)";
    std::cout << "rounds " << kRounds << ", replace skipped the changed note in " << skipped << "\n";
    // Nothing of the replaces is left beside the note.
    for (const auto& entry : sfs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "n.md" || entry.path().filename() == ".own-save") << entry.path();
}

}  // namespace find_replace_race_test
}  // namespace

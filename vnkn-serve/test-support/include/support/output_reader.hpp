#pragma once
// Reads a child's standard output and error all along on a thread of its own, so a chatty child
// never blocks on a full pipe. What has come so far (what the pipes hold at the call included) can
// be read at any time from any thread;
// `stop` takes what is left in the pipes and ends the thread (a grandchild that still holds a pipe
// open cannot keep it waiting).

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/os/unique_fd.hpp"

namespace test_support {

class OutputReader {
public:
    // Takes the read ends of the two pipes.
    OutputReader(int out_fd, int err_fd)
        : fds_{base::os::UniqueFd(out_fd), base::os::UniqueFd(err_fd)},
          wake_(::eventfd(0, EFD_CLOEXEC)),
          thread_([this] { run(); }) {}
    ~OutputReader() { stop(); }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    // Reads what the pipes still hold and ends the thread; the texts stay.
    void stop() {
        if (!thread_.joinable()) return;
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }

    std::string out() const { return text(0); }
    std::string err() const { return text(1); }

private:
    // What the child wrote before the call is in the text: the pipes are read first.
    std::string text(int stream) const {
        read_available(stream);
        std::lock_guard lock(mutex_);
        return texts_[stream];
    }

    void run() {
        std::array<bool, 2> open{true, true};
        while (open[0] || open[1]) {
            std::array<pollfd, 3> polled{{{open[0] ? fds_[0].get() : -1, POLLIN, 0},
                                          {open[1] ? fds_[1].get() : -1, POLLIN, 0},
                                          {wake_.get(), POLLIN, 0}}};
            if (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            const bool stopping = polled[2].revents != 0;
            for (int i = 0; i < 2; ++i)
                if (open[i] && (polled[i].revents != 0 || stopping)) open[i] = read_available(i);
            if (stopping) return;
        }
    }

    // Appends what the pipe holds now; false once it has ended. Each read and its append are one
    // step under the lock, so two readers never swap the order of what they took.
    bool read_available(int stream) const {
        char buf[4096];
        for (;;) {
            std::lock_guard lock(mutex_);
            pollfd ready{fds_[stream].get(), POLLIN, 0};
            const int r = ::poll(&ready, 1, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return r == 0;
            const ssize_t n = ::read(fds_[stream].get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            texts_[stream].append(buf, static_cast<std::size_t>(n));
        }
    }

    std::array<base::os::UniqueFd, 2> fds_;
    base::os::UniqueFd wake_;
    mutable std::mutex mutex_;
    mutable std::array<std::string, 2> texts_;
    std::thread thread_;  // last: starts once everything it uses is there
};

}  // namespace test_support

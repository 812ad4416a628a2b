#pragma once
// Waiting until another process has finished what it was doing: no thread of it running or
// waiting on the disk (state R or D in /proc/<pid>/task/<tid>/stat) in a few looks one after
// another, so that work it queued after answering (frees on its blocking pool) has ended.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/wait_for.hpp"

namespace bench_support {

// Whether some thread of process `pid` is running or runnable, or waits on the disk.
inline bool process_thread_busy(pid_t pid) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // The state follows the command name, which is in parentheses and may hold any character.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        const char state = stat[close + 2];
        if (state == 'R' || state == 'D') return true;
    }
    return false;
}

// True once no thread of `pid` was busy in `looks` looks in a row (a millisecond apart); false
// when `guard` ran out first.
inline bool wait_process_threads_idle(pid_t pid, std::chrono::milliseconds guard, int looks = 3) {
    int quiet = 0;
    return test_support::wait_for(
        [&] {
            quiet = process_thread_busy(pid) ? 0 : quiet + 1;
            return quiet >= looks;
        },
        guard);
}

}  // namespace bench_support

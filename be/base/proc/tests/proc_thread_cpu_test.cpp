#include "base/proc/thread_cpu.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Works until the thread's processor time has grown past `from`; returns the last reading.
std::chrono::nanoseconds work_past(std::chrono::nanoseconds from) {
    volatile unsigned sink = 0;
    auto now = base::proc::thread_cpu_time();
    while (now <= from) {
        for (unsigned i = 0; i < 100000; ++i) sink = sink + i;
        now = base::proc::thread_cpu_time();
    }
    return now;
}

}  // namespace

TEST(ProcThreadCpu, GrowsWithWorkAndIsPerThread) {
    const auto start = base::proc::thread_cpu_time();
    ASSERT_GT(start.count(), 0);
    const auto worked = work_past(start + std::chrono::milliseconds(20));
    // A new thread starts near zero, whatever this thread has used.
    std::chrono::nanoseconds other{};
    std::thread([&] { other = base::proc::thread_cpu_time(); }).join();
    EXPECT_LT(other, worked - start);
}

#pragma once
// The processor time the calling thread has used: time spent running, not time spent waiting,
// so a bound on it holds on a loaded machine and leaves out blocking reads and sleeps.

#include <chrono>

namespace base::proc {

// Processor time of the calling thread since it started; zero where the clock is missing.
// One system call (a few hundred nanoseconds): callers read it now and then, not per step.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace base::proc

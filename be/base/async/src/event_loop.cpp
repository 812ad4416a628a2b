#include "base/async/event_loop.hpp"

#include <pthread.h>
#include <sched.h>

#include <boost/asio/executor_work_guard.hpp>

#include <chrono>
#include <optional>
#include <thread>

namespace base::async {

struct EventLoop::Thread {
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::thread thread;
};

namespace {

// Runs `io` until it is stopped, looking for work for `spin` without sleeping each time it runs
// out, and yielding the processor between looks.
void run_spinning(boost::asio::io_context& io, std::chrono::microseconds spin) {
    using Clock = std::chrono::steady_clock;
    auto busy = Clock::now();
    while (!io.stopped()) {
        if (io.poll() > 0) {
            busy = Clock::now();
        } else if (Clock::now() - busy < spin) {
            ::sched_yield();
        } else {
            if (io.run_one() == 0) return;
            busy = Clock::now();
        }
    }
}

}  // namespace

EventLoop::EventLoop(const std::string& name, std::chrono::microseconds spin)
    : io_(std::make_unique<boost::asio::io_context>(1)), thread_(std::make_unique<Thread>()) {
    thread_->work.emplace(io_->get_executor());
    thread_->thread = std::thread([io = io_.get(), name = name.substr(0, 15), spin] {
        pthread_setname_np(pthread_self(), name.c_str());
        if (spin > std::chrono::microseconds(0))
            run_spinning(*io, spin);
        else
            io->run();
    });
}

EventLoop::~EventLoop() {
    thread_->work.reset();
    io_->stop();
    thread_->thread.join();
    // The loop's queued handlers and pending operations go with its context, on this thread.
    io_.reset();
}

}  // namespace base::async

#include "base/async/event_loop.hpp"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>

#include <optional>
#include <thread>

namespace base::async {

struct EventLoop::Thread {
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::thread thread;
};

EventLoop::EventLoop(const std::string& name)
    : io_(std::make_unique<boost::asio::io_context>(1)), thread_(std::make_unique<Thread>()) {
    thread_->work.emplace(io_->get_executor());
    thread_->thread = std::thread([io = io_.get(), name = name.substr(0, 15)] {
        pthread_setname_np(pthread_self(), name.c_str());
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

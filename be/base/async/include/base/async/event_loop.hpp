#pragma once
// One io_context run by a thread of its own, for work whose waits should wake no thread but the
// one that waits (a crawl worker's page requests and the writes of their answers): the answers of
// its sockets and its timers complete where they arrive, with no hand-over between threads. The
// work may block the loop's thread (a file write); that holds up nothing but the loop itself.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace base::async {

class EventLoop {
public:
    // Starts the loop's thread, named `name` (the system keeps at most 15 characters). With a
    // `spin` above zero, the thread that has run out of work keeps looking for more that long,
    // giving the processor to any other thread that wants it between looks, before it sleeps: for
    // work whose next step is usually due within microseconds (the answer to a request already
    // sent), where waking a sleeping thread costs its waker more than the wait.
    explicit EventLoop(const std::string& name, std::chrono::microseconds spin = std::chrono::microseconds(0));
    // Stops the loop at once and joins its thread once the handler it runs, if any, has returned;
    // what still waits on the loop is dropped unfinished (coroutines spawned on it are destroyed
    // without resuming, their completion handlers never called). Must not run on the loop itself.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // For `co_spawn` and the I/O objects of the work; a single thread runs its handlers.
    boost::asio::io_context::executor_type executor() { return io_->get_executor(); }

private:
    struct Thread;
    std::unique_ptr<boost::asio::io_context> io_;
    std::unique_ptr<Thread> thread_;
};

}  // namespace base::async

#pragma once
// Running a task to its end on the calling thread, for blocking code (a job of the blocking
// pool, a route handler there) that calls async code. The thread is held until the task ends;
// the task's waits run on an io_context of its own, never on the runtime's threads.

#include "base/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>

namespace base::async {

// The task's result. A task that ends by throwing gives the error of `join` ("task was
// cancelled" for a cancelled one).
template <class T>
Result<T> run_here(Task<T> task) {
    auto state = std::make_shared<detail::TaskState<T>>();
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    boost::asio::co_spawn(io, detail::run_task<T>(detail::DroppedTaskGuard<T>(state), std::move(task)),
                          [&work](std::exception_ptr) { work.reset(); });
    io.run();
    return state->take();
}

}  // namespace base::async

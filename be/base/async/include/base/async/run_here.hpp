#pragma once
// Running a task to its end on the calling thread, for blocking code (a job of the blocking
// pool, a route handler there) that calls async code. The thread is held until the task ends;
// the task's waits run on an io_context of the thread's own, never on the runtime's threads.

#include "base/async/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace base::async {

namespace detail {

// The io_context of one `run_here`: the calling thread's own, made by the thread's first run and
// reused by its later ones (a thread that runs many short tasks, a page render each, makes its
// reactor and timer queue once), or a fresh one for a run inside another run on the same thread.
// A run that ends with work left (a handler threw) leaves the thread's context behind, so the
// next run starts on a new one.
class HereContext {
public:
    HereContext();
    ~HereContext();
    HereContext(const HereContext&) = delete;
    HereContext& operator=(const HereContext&) = delete;

    boost::asio::io_context& get() { return *io_; }

private:
    std::unique_ptr<boost::asio::io_context> fresh_;
    boost::asio::io_context* io_ = nullptr;
};

}  // namespace detail

// The task's result. A task that ends by throwing gives the error of `join` ("task was
// cancelled" for a cancelled one).
template <class T>
Result<T> run_here(Task<T> task) {
    auto state = std::make_shared<detail::TaskState<T>>();
    detail::HereContext here;
    boost::asio::io_context& io = here.get();
    auto work = boost::asio::make_work_guard(io);
    boost::asio::co_spawn(io, detail::run_task<T>(detail::DroppedTaskGuard<T>(state), std::move(task)),
                          [&work](std::exception_ptr) { work.reset(); });
    io.run();
    return state->take();
}

// As `run_here`, with a deadline: nothing when it passes before the task has ended. The task is
// then cancelled, stops at its next wait and is run to its end before this returns, so nothing
// of it outlives the call. The clock is read between the task's steps (a step that ends the task
// gives its result, however long it took), and no timer is set, so a run that ends in time costs
// no timer calls.
template <class T>
std::optional<Result<T>> run_here_until(std::chrono::steady_clock::time_point deadline, Task<T> task) {
    auto state = std::make_shared<detail::TaskState<T>>();
    detail::HereContext here;
    boost::asio::io_context& io = here.get();
    auto work = boost::asio::make_work_guard(io);
    boost::asio::cancellation_signal cancel;
    bool ended = false;
    boost::asio::co_spawn(io, detail::run_task<T>(detail::DroppedTaskGuard<T>(state), std::move(task)),
                          boost::asio::bind_cancellation_slot(cancel.slot(), [&work, &ended](std::exception_ptr) {
                              ended = true;
                              work.reset();
                          }));
    // The work guard holds until the task has ended, so a step of none means the deadline passed.
    while (!ended && io.run_one_until(deadline) > 0) {
    }
    const bool in_time = ended;
    if (!in_time) cancel.emit(boost::asio::cancellation_type::all);
    io.run();
    if (!in_time) return std::nullopt;
    return state->take();
}

}  // namespace base::async

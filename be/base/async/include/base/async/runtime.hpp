#pragma once
// The async runtime: an io_context run by a fixed set of threads, and a pool of threads for
// blocking work (files, git, processes). Tasks are C++20 coroutines (`boost::asio::awaitable<T>`).
//
// g++ 12 destroys a lambda or a braced aggregate that is a temporary of a co_await statement
// twice (once through a bitwise copy): captured counts are released twice, a short string ends
// up pointing into the coroutine frame. Name such a value first and move it into the call.

#include "base/async/detail/task_link.hpp"
#include "base/async/heap_arena.hpp"
#include "base/async/task.hpp"
#include "base/err/error.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace base::async {

template <class T = void>
using Task = boost::asio::awaitable<T>;

struct RuntimeOptions {
    // Threads running the io_context; 0 means one per processor the process may run on.
    std::size_t io_threads = 0;
    // Threads of the blocking pool; 0 means eight per processor the process may run on, at
    // least 16 and at most 256.
    std::size_t blocking_threads = 0;
    // Threads of the waiting pool (post_waiting); 0 means as many as the blocking pool has.
    std::size_t waiting_threads = 0;
    // Threads that run the workers of `each_blocking` batches; 0 means one per processor the
    // process may run on.
    std::size_t batch_threads = 0;
    // Name of every thread of the runtime (the system keeps at most 15 characters).
    std::string name = "quillo-rt";
};

namespace detail {

// Error for a task that ended by throwing (aborted tasks end with "task was cancelled").
Error task_exception_error(std::exception_ptr error, bool abort_requested);

// Marks a task whose coroutine was destroyed before it finished as cancelled. It is a parameter
// of the coroutine, so it lives in the frame from the start: a task dropped before it first ran
// is cancelled too.
template <class T>
class DroppedTaskGuard {
public:
    explicit DroppedTaskGuard(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}
    DroppedTaskGuard(DroppedTaskGuard&&) noexcept = default;
    DroppedTaskGuard& operator=(DroppedTaskGuard&&) = delete;
    ~DroppedTaskGuard() {
        if (state_) state_->fail(Error("task was cancelled"));
    }
    TaskState<T>& state() const { return *state_; }

private:
    std::shared_ptr<TaskState<T>> state_;
};

template <class T>
boost::asio::awaitable<void> run_task(DroppedTaskGuard<T> guard, boost::asio::awaitable<T> task) {
    TaskState<T>& state = guard.state();
    // Aborted before it first ran: it does not run at all.
    if (state.abort_requested()) {
        state.fail(Error("task was cancelled"));
        co_return;
    }
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state.finish(Result<void>{});
        } else {
            state.finish(Result<T>(std::in_place, co_await std::move(task)));
        }
    } catch (...) {
        state.fail(task_exception_error(std::current_exception(), state.abort_requested()));
    }
}

// The shared state of one `Runtime::each_blocking` call: the next index to take, the workers in
// the batch, the first exception, and the completion that the last worker out posts to the
// awaiting coroutine's executor. A worker first settles its thread's heap arena, which after a
// large free elsewhere takes some milliseconds, and only then joins: the batch ends once the
// workers that joined have run every index, without waiting for one still settling, which then
// finds it over and takes no index (nor touches the job).
template <class Handler>
class BlockingBatch {
public:
    explicit BlockingBatch(Handler handler) : handler_(std::move(handler)) {}

    template <class Job>
    void work(Job& job, std::size_t count) {
        settle_heap_arena();
        if (!join()) return;
        try {
            for (std::size_t i = next_.fetch_add(1); i < count && !failed_.load(); i = next_.fetch_add(1)) job(i);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!thrown_) thrown_ = std::current_exception();
            failed_.store(true);
        }
        // No index is left to take: the last worker out ends the batch, unless another joins
        // meanwhile (it then finds no index either, and ends it as it leaves).
        std::size_t inside = joined_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (inside != 0 || !joined_.compare_exchange_strong(inside, kOver, std::memory_order_acq_rel)) return;
        std::exception_ptr thrown;
        {
            std::lock_guard lock(mutex_);
            thrown = thrown_;
        }
        auto executor = boost::asio::get_associated_executor(*handler_);
        boost::asio::post(executor, [handler = std::move(*handler_), thrown]() mutable { std::move(handler)(thrown); });
        handler_.reset();
    }

private:
    static constexpr std::size_t kOver = ~std::size_t{0};

    // Counts the calling worker in; false once the batch is over.
    bool join() {
        std::size_t inside = joined_.load(std::memory_order_acquire);
        do {
            if (inside == kOver) return false;
        } while (!joined_.compare_exchange_weak(inside, inside + 1, std::memory_order_acq_rel));
        return true;
    }

    std::optional<Handler> handler_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> joined_{0};  // workers inside, or kOver
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::exception_ptr thrown_;
};

}  // namespace detail

class Runtime {
    // The completion token of a wait that cancellation of the awaiting coroutine does not reach.
    // Defined before the templates that use it: a function whose return type is deduced cannot be
    // named before its definition, and clang holds a template's body to that as it reads it.
    static auto uncancelled() {
        return boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
    }

public:
    using Executor = boost::asio::io_context::executor_type;

    explicit Runtime(RuntimeOptions options = {});
    // Stops the I/O threads, waits for running work of the pools, then drops unfinished
    // tasks (their joins report "task was cancelled") and the rest of the queued work of every
    // side before it destroys any. Must not run on one of the runtime's own threads.
    ~Runtime();
    // The same, waiting at most `grace` for blocking work. False when some still runs: its
    // threads are let go, and the process must then leave without destroying the runtime.
    bool stop(std::chrono::milliseconds grace);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Executor executor() { return io_.get_executor(); }
    boost::asio::io_context& io_context() { return io_; }
    std::size_t io_thread_count() const { return io_threads_.size(); }
    std::size_t blocking_thread_count() const { return blocking_threads_.size(); }
    std::size_t waiting_thread_count() const { return waiting_threads_.size(); }
    std::size_t batch_thread_count() const { return batch_threads_.size(); }
    // True on one of this runtime's I/O threads.
    bool on_io_thread() const;

    // Starts `task` on its own strand; `abort()` on the handle delivers terminal cancellation,
    // so the task stops at its current or next suspension point. A task aborted before it first
    // ran does not run; an abort that comes while it ends, or after, does nothing
    // (detail/task_link.hpp).
    template <class T>
    TaskHandle<T> spawn(boost::asio::awaitable<T> task) {
        auto state = std::make_shared<detail::TaskState<T>>();
        auto link = std::make_shared<detail::TaskLink>(boost::asio::make_strand(io_));
        state->set_aborter([link] { link->cancel(boost::asio::cancellation_type::terminal); });
        detail::start_linked(link, detail::run_task<T>(detail::DroppedTaskGuard<T>(state), std::move(task)));
        return TaskHandle<T>(std::move(state));
    }

    // Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor.
    // An exception from `fn` becomes the error "blocking task failed: ...". Aborting the awaiting
    // task while `fn` runs lets `fn` finish, and the task stops at its next wait. The abort is not
    // handed on to the job (which could not stop a blocking call anyway): Asio's co_spawn passes a
    // cancellation to a job on another executor by a post that may run after the job has ended,
    // and would then end the process.
    template <class F>
    auto spawn_blocking(F fn) -> boost::asio::awaitable<Result<std::invoke_result_t<F>>> {
        using R = std::invoke_result_t<F>;
        try {
            if constexpr (std::is_void_v<R>) {
                auto job = [fn = std::move(fn)]() mutable -> boost::asio::awaitable<void> {
                    fn();
                    co_return;
                };
                co_await boost::asio::co_spawn(pool_.get_executor(), std::move(job), uncancelled());
                co_return Result<void>{};
            } else {
                auto job = [fn = std::move(fn)]() mutable -> boost::asio::awaitable<R> { co_return fn(); };
                R value = co_await boost::asio::co_spawn(pool_.get_executor(), std::move(job), uncancelled());
                co_return Result<R>(std::in_place, std::move(value));
            }
        } catch (const boost::system::system_error& e) {
            if (e.code() == boost::asio::error::operation_aborted) throw;
            co_return std::unexpected(Error(std::string("blocking task failed: ") + e.what()));
        } catch (const std::exception& e) {
            co_return std::unexpected(Error(std::string("blocking task failed: ") + e.what()));
        }
    }

    // Runs `job(i)` for every `i` below `count` on the batch threads, on at most `width` (at least
    // one) of them at once, each taking the next index not yet taken, and resumes the awaiting
    // coroutine on its own executor once every one has ended. Each batch thread allocates from a
    // heap arena of its own (see the constructor), so the workers of a batch that allocate much
    // never wait on one another's heap lock, as pool threads sharing an arena do; workers beyond
    // the batch threads wait for one to come free. The batch costs one wake of
    // the awaiting side when its last job ends, where a task per worker joined in turn costs a wake
    // for each task's start, its job's end and each join; on a virtual machine each such wake of an
    // idle thread takes up to some hundreds of microseconds. `job` is called from several threads
    // at once and must stay alive until this returns. The first exception a job throws becomes the
    // error "blocking task failed: ..." and leaves the indices not yet taken undone. As with
    // spawn_blocking, aborting the awaiting task lets the jobs finish, and the task stops at its
    // next wait.
    template <class Job>
    boost::asio::awaitable<Result<void>> each_blocking(std::size_t width, std::size_t count, Job& job) {
        if (count == 0) co_return Result<void>{};
        const std::size_t workers = std::clamp<std::size_t>(width, 1, count);
        auto initiate = [this, workers, count, &job](auto handler) {
            auto batch = std::make_shared<detail::BlockingBatch<decltype(handler)>>(std::move(handler));
            for (std::size_t w = 0; w < workers; ++w)
                boost::asio::post(batch_pool_, [batch, &job, count] { batch->work(job, count); });
        };
        auto token = uncancelled();
        try {
            co_await boost::asio::async_initiate<decltype(token), void(std::exception_ptr)>(std::move(initiate), token);
        } catch (const std::exception& e) {
            co_return std::unexpected(Error(std::string("blocking task failed: ") + e.what()));
        }
        co_return Result<void>{};
    }

    // Runs the coroutine on the blocking pool and resumes the awaiting coroutine on its own
    // executor: its stretches between waits occupy a pool thread, its waits none. Cancelling the
    // awaiting coroutine cancels the wait the coroutine is in or goes into next. The coroutine
    // runs on a strand of its own: the operations it starts (a race of waits, a time limit)
    // complete on its executor, and on the bare pool they could resume it on another thread
    // while it is still starting them.
    template <class T>
    boost::asio::awaitable<T> on_blocking_pool(boost::asio::awaitable<T> task) {
        return detail::await_linked(boost::asio::make_strand(pool_.get_executor()), std::move(task));
    }

    // Runs `fn` on the blocking pool without waiting for it.
    template <class F>
    void post_blocking(F fn) {
        boost::asio::post(pool_, std::move(fn));
    }

    // Runs `fn` without waiting for it on the waiting pool: threads for work that blocks until
    // tasks of this runtime end (a join), apart from the blocking pool whose threads those tasks'
    // steps take. Such work on the blocking pool could hold every thread its tasks wait for. The
    // stop treats both pools alike.
    template <class F>
    void post_waiting(F fn) {
        boost::asio::post(waiting_pool_, std::move(fn));
    }

private:
    // Work queued on one side may hold executors of the other's strands (a coroutine to resume
    // on the pool, a completion for the I/O side), and a strand must not outlive the context
    // that made it. So the runtime drops the queued work of both (shuts their services down)
    // before it destroys either: these two let it.
    class IoContext : public boost::asio::io_context {
    public:
        void drop_queued_work() { shutdown(); }
    };
    class BlockingPool : public boost::asio::thread_pool {
    public:
        using boost::asio::thread_pool::thread_pool;
        void drop_queued_work() { shutdown(); }
    };

    IoContext io_;
    std::optional<boost::asio::executor_work_guard<Executor>> work_;
    BlockingPool pool_{0};          // runs on blocking_threads_, which attach to it
    BlockingPool waiting_pool_{0};  // runs on waiting_threads_, likewise
    BlockingPool batch_pool_{0};    // runs on batch_threads_, likewise
    std::vector<std::thread> io_threads_;
    std::vector<std::thread> blocking_threads_;
    std::vector<std::thread> waiting_threads_;
    std::vector<std::thread> batch_threads_;
    std::mutex stop_lock_;
    std::condition_variable blocking_left_;
    std::size_t blocking_attached_ = 0;  // threads of the three pools still attached
    bool stopped_ = false;
};

}  // namespace base::async

#include "base/async/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <latch>
#include <string>

#include "base/async/heap_arena.hpp"
#include "base/async/processors.hpp"

#include <boost/asio/multiple_exceptions.hpp>

namespace base::async {

namespace {

void name_this_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

thread_local const Runtime* current_io_runtime = nullptr;

}  // namespace

namespace detail {

Error task_exception_error(std::exception_ptr error, bool abort_requested) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::asio::multiple_exceptions& e) {
        // A race of waits (`||`) in which every side ended by throwing, as all do when the task
        // is aborted: the first side's exception tells.
        return task_exception_error(e.first_exception(), abort_requested);
    } catch (const boost::system::system_error& e) {
        if (abort_requested && e.code() == boost::asio::error::operation_aborted) return Error("task was cancelled");
        return Error(std::string("task failed: ") + e.what());
    } catch (const std::exception& e) {
        return Error(std::string("task failed: ") + e.what());
    } catch (...) {
        return Error("task failed: unknown exception");
    }
}

}  // namespace detail

Runtime::Runtime(RuntimeOptions options) : work_(boost::asio::make_work_guard(io_)) {
    const std::size_t processors = available_processors();
    const std::size_t io_count = options.io_threads == 0 ? processors : options.io_threads;
    const std::size_t blocking_count =
        options.blocking_threads == 0 ? std::clamp<std::size_t>(8 * processors, 16, 256) : options.blocking_threads;
    const std::size_t batch_count = options.batch_threads == 0 ? processors : options.batch_threads;
    const std::size_t waiting_count = options.waiting_threads == 0 ? blocking_count : options.waiting_threads;
    blocking_attached_ = blocking_count + waiting_count + batch_count;
    const auto attach = [this, name = options.name](boost::asio::thread_pool& pool, std::latch* armed) {
        return [this, name, &pool, armed] {
            if (armed) {
                take_heap_arena();
                armed->count_down();
            }
            name_this_thread(name);
            pool.attach();
            std::lock_guard lock(stop_lock_);
            if (--blocking_attached_ == 0) blocking_left_.notify_all();
        };
    };
    // The batch threads take their heap arenas first thing, while the constructor waits, before
    // any other thread of the runtime starts: each then gets one of its own (the C library opens
    // several per processor), and the workers of a batch never wait on one another's heap lock.
    std::latch batch_armed(static_cast<std::ptrdiff_t>(batch_count));
    for (std::size_t i = 0; i < batch_count; ++i) batch_threads_.emplace_back(attach(batch_pool_, &batch_armed));
    batch_armed.wait();

    for (std::size_t i = 0; i < io_count; ++i) {
        io_threads_.emplace_back([this, name = options.name] {
            name_this_thread(name);
            current_io_runtime = this;
            io_.run();
            current_io_runtime = nullptr;
        });
    }
    for (std::size_t i = 0; i < blocking_count; ++i) blocking_threads_.emplace_back(attach(pool_, nullptr));
    for (std::size_t i = 0; i < waiting_count; ++i) waiting_threads_.emplace_back(attach(waiting_pool_, nullptr));
}

Runtime::~Runtime() {
    if (!stopped_) stop(std::chrono::milliseconds::max());
    // The pools' first: work dropped on the I/O side may still post to a pool strand, which then
    // drops it at once, or to the bare pool, which holds it until it is destroyed, while the I/O
    // context still stands.
    batch_pool_.drop_queued_work();
    waiting_pool_.drop_queued_work();
    pool_.drop_queued_work();
    io_.drop_queued_work();
}

bool Runtime::stop(std::chrono::milliseconds grace) {
    stopped_ = true;
    work_.reset();
    io_.stop();
    for (auto& t : io_threads_) t.join();
    pool_.stop();
    waiting_pool_.stop();
    batch_pool_.stop();
    std::unique_lock lock(stop_lock_);
    const auto all_left = [this] { return blocking_attached_ == 0; };
    bool left = true;
    if (grace == std::chrono::milliseconds::max())
        blocking_left_.wait(lock, all_left);
    else
        left = blocking_left_.wait_for(lock, grace, all_left);
    lock.unlock();
    for (auto* threads : {&blocking_threads_, &waiting_threads_, &batch_threads_}) {
        for (auto& t : *threads) {
            if (left)
                t.join();
            else
                t.detach();
        }
    }
    return left;
}

bool Runtime::on_io_thread() const { return current_io_runtime == this; }

}  // namespace base::async

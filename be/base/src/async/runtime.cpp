/*
 * Drives one Asio context from a set of I/O threads and keeps a second set of threads attached to
 * a pool for blocking work. The constructor starts both sets and the destructor stops and joins
 * them.
 */
#include "base/async/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>

#include "base/async/processors.hpp"

namespace base::async {

namespace {

void name_this_thread(const std::string& name) {
    // Linux allows 16 bytes with the closing null and rejects longer names, so the name is cut to
    // 15.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

thread_local const Runtime* current_io_runtime = nullptr;

}  // namespace

namespace detail {

Error task_exception_error(std::exception_ptr error, bool abort_requested) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        // An aborted operation counts as a cancellation only if an abort was requested; otherwise
        // it is reported as a failure.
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
    // With 1 processor this gives 16 threads, with 8 it gives 64, and with 64 the product 512 is
    // cut to 256.
    const std::size_t blocking_count =
        options.blocking_threads == 0 ? std::clamp<std::size_t>(8 * processors, 16, 256) : options.blocking_threads;

    for (std::size_t i = 0; i < io_count; ++i) {
        io_threads_.emplace_back([this, name = options.name] {
            name_this_thread(name);
            current_io_runtime = this;
            io_.run();
            current_io_runtime = nullptr;
        });
    }
    for (std::size_t i = 0; i < blocking_count; ++i) {
        blocking_threads_.emplace_back([this, name = options.name] {
            name_this_thread(name);
            pool_.attach();
        });
    }
}

Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : io_threads_) t.join();
    // The pool stops only after the I/O threads have ended, so a handler still finishing there
    // does not find it stopped by this destructor.
    pool_.stop();
    for (auto& t : blocking_threads_) t.join();
}

bool Runtime::on_io_thread() const { return current_io_runtime == this; }

}  // namespace base::async

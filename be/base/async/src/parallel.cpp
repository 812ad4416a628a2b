#include "base/async/parallel.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "base/async/processors.hpp"

namespace base::async {

namespace {

boost::asio::thread_pool& parallel_pool() {
    static boost::asio::thread_pool pool(available_processors());
    return pool;
}

// What the jobs of one call share: the first failure and the count still to finish.
struct Batch {
    std::mutex lock;
    std::condition_variable done;
    std::size_t left = 0;
    std::optional<Error> error;
    std::exception_ptr thrown;

    bool failed() {
        std::lock_guard guard(lock);
        return error || thrown;
    }
    void finish(std::optional<Error> failure, std::exception_ptr exception) {
        std::lock_guard guard(lock);
        if (!error && !thrown) {
            error = std::move(failure);
            thrown = exception;
        }
        if (--left == 0) done.notify_all();
    }
};

}  // namespace

Result<void> run_parallel(std::size_t count, const std::function<Result<void>(std::size_t)>& job) {
    if (count == 0) return {};
    Batch batch;
    batch.left = count;
    for (std::size_t i = 0; i < count; ++i) {
        boost::asio::post(parallel_pool(), [&batch, &job, i] {
            if (batch.failed()) return batch.finish(std::nullopt, nullptr);
            try {
                auto r = job(i);
                batch.finish(r ? std::nullopt : std::optional<Error>(std::move(r.error())), nullptr);
            } catch (...) {
                batch.finish(std::nullopt, std::current_exception());
            }
        });
    }
    std::unique_lock guard(batch.lock);
    batch.done.wait(guard, [&] { return batch.left == 0; });
    if (batch.thrown) std::rethrow_exception(batch.thrown);
    if (batch.error) return std::unexpected(std::move(*batch.error));
    return {};
}

}  // namespace base::async

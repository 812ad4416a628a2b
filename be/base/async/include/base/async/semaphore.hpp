#pragma once
// Counting semaphore, fair: requests are granted strictly in arrival order, and a request never
// overtakes one queued before it. Copies share one semaphore; a permit keeps its semaphore alive and
// gives its permits back when destroyed. Coroutines acquire with `co_await base::async::acquire(sem)`
// (await.hpp).

#include "base/err/error.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace base::async {

namespace detail {
struct SemaphoreState;
}

class Permit {
public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();

    std::size_t count() const { return count_; }
    explicit operator bool() const { return count_ != 0; }
    // Gives the permits back now.
    void release();
    // Keeps the permits out of the semaphore for good.
    void forget();

private:
    friend struct detail::SemaphoreState;
    Permit(std::shared_ptr<detail::SemaphoreState> state, std::size_t count);

    std::shared_ptr<detail::SemaphoreState> state_;
    std::size_t count_ = 0;
};

class Semaphore {
public:
    explicit Semaphore(std::size_t permits);

    std::size_t available() const;
    void add_permits(std::size_t count) const;
    // Fails every queued and later request with "semaphore closed"; permits held stay valid.
    void close() const;
    bool is_closed() const;

    // Takes permits only when they are free and nobody is queued.
    std::optional<Permit> try_acquire(std::size_t count = 1) const;
    // Blocks the calling thread until the permits are granted.
    Result<Permit> acquire(std::size_t count = 1) const;
    // As `acquire`, for at most `timeout`; nothing on time-out.
    std::optional<Result<Permit>> acquire_for(std::size_t count, std::chrono::steady_clock::duration timeout) const;

    // Queues a request; `grant` runs once, possibly at once, with the permit or the closed error.
    // The returned function withdraws the request: true when it was still queued.
    std::function<bool()> enqueue(std::size_t count, std::function<void(Result<Permit>)> grant) const;

private:
    std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace base::async

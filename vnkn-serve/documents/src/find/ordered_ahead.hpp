#pragma once
// Work done ahead on the blocking pool and taken in the order it was queued: each unit runs as
// soon as a pool thread is free, up to a window of units ahead of the one taken next. A unit no
// pool thread took yet is run by the taker itself, so taking never waits on a busy pool.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vnkn_serve::find {

// Runs a unit of work on the blocking pool; empty: every unit runs when it is taken.
using RunBlocking = std::function<void(std::function<void()>)>;

template <class T>
class OrderedAhead {
public:
    OrderedAhead(RunBlocking pool, std::size_t window) : pool_(std::move(pool)), window_(pool_ ? window : 0) {}
    OrderedAhead(const OrderedAhead&) = delete;
    OrderedAhead& operator=(const OrderedAhead&) = delete;
    // Units not started are dropped; running ones are waited for, so what they refer to may go
    // away after this.
    ~OrderedAhead() {
        for (auto& unit : units_)
            if (unit->claimed.exchange(true)) wait(*unit);
    }

    // Queues `work`, which may refer to what outlives this.
    void submit(std::function<T()> work) { start(units_.emplace_back(make_unit(std::move(work)))); }
    // Queues `work` ahead of every queued unit: it is taken next.
    void submit_first(std::function<T()> work) { start(units_.emplace_front(make_unit(std::move(work)))); }
    // More units queued than the window holds: take one before queuing more.
    bool full() const { return units_.size() > window_; }
    bool empty() const { return units_.empty(); }

    // The result of the oldest unit.
    T take() {
        auto unit = std::move(units_.front());
        units_.pop_front();
        run(*unit);
        wait(*unit);
        return std::move(*unit->result);
    }

private:
    struct Unit {
        std::function<T()> work;
        std::atomic<bool> claimed{false};
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result;
    };

    static std::shared_ptr<Unit> make_unit(std::function<T()> work) {
        auto unit = std::make_shared<Unit>();
        unit->work = std::move(work);
        return unit;
    }

    void start(const std::shared_ptr<Unit>& unit) {
        if (window_ > 0) pool_([unit] { run(*unit); });
    }

    static void run(Unit& unit) {
        if (unit.claimed.exchange(true)) return;
        T result = unit.work();
        std::lock_guard lock(unit.mutex);
        unit.result.emplace(std::move(result));
        unit.done.notify_all();
    }

    static void wait(Unit& unit) {
        std::unique_lock lock(unit.mutex);
        unit.done.wait(lock, [&] { return unit.result.has_value(); });
    }

    RunBlocking pool_;
    std::size_t window_;
    std::deque<std::shared_ptr<Unit>> units_;
};

}  // namespace vnkn_serve::find

#pragma once
// A set of spawned tasks of one result type, joined one by one in the order they finish. Dropping
// the set aborts every task still in it (each stops at its next suspension point), so a coroutine
// that holds a set in its frame takes its tasks down with it when it is itself aborted.

#include "base/async/await.hpp"
#include "base/async/runtime.hpp"
#include "base/async/task.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace base::async {

template <class T>
class TaskSet {
public:
    // The runtime must outlive the set.
    explicit TaskSet(Runtime& runtime) : runtime_(runtime) {}
    ~TaskSet() { abort_all(); }
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;

    void spawn(Task<T> task) { tasks_.push_back(runtime_.spawn(std::move(task))); }

    std::size_t size() const { return tasks_.size(); }
    bool empty() const { return tasks_.empty(); }

    // Waits for the next task to end and takes it out of the set: its result as `TaskHandle::join`
    // gives it ("task was cancelled", "task failed: ..."); nothing when the set is empty.
    Task<std::optional<Result<T>>> join_next() {
        for (;;) {
            if (tasks_.empty()) co_return std::nullopt;
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (!it->finished()) continue;
                TaskHandle<T> done = std::move(*it);
                tasks_.erase(it);
                co_return done.join();
            }
            auto registered = std::make_shared<Registered>();
            detail::WakeRegistration wake_on_any = [this, registered](std::function<void()> wake) {
                for (const TaskHandle<T>& task : tasks_) {
                    auto id = task.state()->add_waiter(wake);
                    if (!id) {
                        wake();
                        break;
                    }
                    registered->emplace_back(task.state(), *id);
                }
                return std::function<bool()>([registered] { return withdraw(*registered); });
            };
            co_await detail::await_wake(std::move(wake_on_any));
            withdraw(*registered);
        }
    }

    // Asks every task in the set to stop; they stay in the set until joined.
    void abort_all() {
        for (const TaskHandle<T>& task : tasks_) task.abort();
    }

private:
    using Registered = std::vector<std::pair<std::shared_ptr<detail::TaskState<T>>, WaiterId>>;

    // Removes the wake-ups still registered; true when none of them had fired.
    static bool withdraw(Registered& registered) {
        bool none_fired = !registered.empty();
        for (auto& [state, id] : registered) none_fired = state->remove_waiter(id) && none_fired;
        registered.clear();
        return none_fired;
    }

    Runtime& runtime_;
    std::vector<TaskHandle<T>> tasks_;
};

}  // namespace base::async

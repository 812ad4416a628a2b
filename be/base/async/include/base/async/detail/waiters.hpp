#pragma once
// Wake-up callbacks registered on a waitable primitive; guarded by the owner's mutex.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace base::async::detail {

using WaiterId = std::uint64_t;

class Waiters {
public:
    WaiterId add(std::function<void()> wake) {
        const WaiterId id = ++last_id_;
        list_.emplace_back(id, std::move(wake));
        return id;
    }

    // True when the waiter was still registered (and has now been removed).
    bool remove(WaiterId id) {
        auto it = std::find_if(list_.begin(), list_.end(), [id](const auto& w) { return w.first == id; });
        if (it == list_.end()) return false;
        list_.erase(it);
        return true;
    }

    // Empties the list; the caller runs the callbacks after releasing its lock.
    std::vector<std::function<void()>> take_all() {
        std::vector<std::function<void()>> out;
        out.reserve(list_.size());
        for (auto& w : list_) out.push_back(std::move(w.second));
        list_.clear();
        return out;
    }

    bool empty() const { return list_.empty(); }

private:
    WaiterId last_id_ = 0;
    std::vector<std::pair<WaiterId, std::function<void()>>> list_;
};

inline void wake_all(std::vector<std::function<void()>> wakes) {
    for (auto& w : wakes) w();
}

}  // namespace base::async::detail

namespace base::async {
// Identifies a wake-up registered with `add_waiter` on one of the kit's primitives.
using WaiterId = detail::WaiterId;
}  // namespace base::async

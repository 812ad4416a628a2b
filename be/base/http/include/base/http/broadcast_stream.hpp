#pragma once
// A response body that follows a broadcast channel: each value sent on it becomes one piece,
// made by `frame` (none: the value is passed over); a lag notice becomes the piece `on_lag`
// gives for it (none: the lost values are passed over); the channel's close ends the body. Waits
// by registering a wake-up with the receiver, so no thread is held per stream. An optional
// backlog of pieces goes out first.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/async/broadcast.hpp"
#include "base/http/message.hpp"

namespace base::http {

template <class T>
class BroadcastBodyStream final : public BodyStream, public std::enable_shared_from_this<BroadcastBodyStream<T>> {
public:
    using Frame = std::function<std::optional<std::string>(const T&)>;
    using OnLag = std::function<std::optional<std::string>(std::uint64_t skipped)>;

    BroadcastBodyStream(async::BroadcastReceiver<T> receiver, Frame frame, OnLag on_lag,
                        std::deque<std::string> backlog = {})
        : receiver_(std::move(receiver)),
          frame_(std::move(frame)),
          on_lag_(std::move(on_lag)),
          backlog_(std::move(backlog)) {}

    void next(Deliver deliver) override {
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            waiter_.reset();
        }
        if (!backlog_.empty()) {
            std::string piece = std::move(backlog_.front());
            backlog_.pop_front();
            deliver(std::move(piece));
            return;
        }
        for (;;) {
            auto received = receiver_.try_recv();
            if (received.has_value()) {
                if (auto piece = frame_(received.value())) {
                    deliver(std::move(*piece));
                    return;
                }
                continue;
            }
            if (received.is_lagged()) {
                if (auto piece = on_lag_(received.skipped())) {
                    deliver(std::move(*piece));
                    return;
                }
                continue;
            }
            if (received.is_closed()) {
                deliver(std::nullopt);
                return;
            }
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            auto id = receiver_.add_waiter([self = this->shared_from_this(), deliver] { self->next(deliver); });
            if (!id) continue;  // something arrived meanwhile
            waiter_ = *id;
            return;
        }
    }

    void cancel() override {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        if (waiter_) receiver_.remove_waiter(*waiter_);
        waiter_.reset();
    }

private:
    async::BroadcastReceiver<T> receiver_;
    Frame frame_;
    OnLag on_lag_;
    std::deque<std::string> backlog_;
    std::mutex lock_;
    bool cancelled_ = false;
    std::optional<async::detail::WaiterId> waiter_;
};

}  // namespace base::http

#pragma once
// Turns a callback registration into an awaitable operation with cancellation.
// Pending waits belong to their io_context: when it shuts down they are dropped without completing,
// so a primitive that outlives the runtime never resumes a coroutine of a dead runtime.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace base::async::detail {

class PendingWait {
public:
    virtual ~PendingWait() = default;
    // Destroys the waiting handler without completing it.
    virtual void drop() = 0;
};

class WaitService : public boost::asio::execution_context::service {
public:
    static boost::asio::execution_context::id id;

    explicit WaitService(boost::asio::execution_context& context);

    // False once the context is shutting down.
    bool add(std::shared_ptr<PendingWait> wait);
    void remove(PendingWait* wait);

private:
    void shutdown() override;

    std::mutex mutex_;
    bool shut_down_ = false;
    std::unordered_map<PendingWait*, std::shared_ptr<PendingWait>> waits_;
};

template <class R, class Handler>
class CallbackWait final : public PendingWait {
public:
    CallbackWait(Handler handler, WaitService& service) : handler_(std::move(handler)), service_(service) {}

    void complete(boost::system::error_code ec, std::optional<R> value) {
        std::optional<Handler> handler = take();
        if (!handler) return;
        service_.remove(this);
        auto executor = boost::asio::get_associated_executor(*handler);
        auto slot = boost::asio::get_associated_cancellation_slot(*handler);
        boost::asio::post(executor, [h = std::move(*handler), slot, ec, value = std::move(value)]() mutable {
            if (slot.is_connected()) slot.clear();
            std::move(h)(ec, std::move(value));
        });
    }

    void drop() override {
        std::optional<Handler> handler = take();  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        deregister_ = nullptr;
    }

    // Cancellation: withdraws the registration; true when the wait has not been woken.
    bool withdraw() {
        std::function<bool()> deregister;
        {
            std::lock_guard lock(mutex_);
            if (!handler_) return false;
            if (!deregister_) {
                cancel_pending_ = true;
                return false;
            }
            deregister = deregister_;
        }
        return deregister();
    }

    // Returns true when a cancellation arrived before the registration finished.
    bool set_deregister(std::function<bool()> deregister) {
        std::lock_guard lock(mutex_);
        deregister_ = std::move(deregister);
        return cancel_pending_;
    }

private:
    std::optional<Handler> take() {
        std::lock_guard lock(mutex_);
        std::optional<Handler> out;
        if (handler_) {
            out.emplace(std::move(*handler_));
            handler_.reset();
        }
        return out;
    }

    std::mutex mutex_;
    std::optional<Handler> handler_;
    WaitService& service_;
    std::function<bool()> deregister_;
    bool cancel_pending_ = false;
};

// `reg(complete)` registers `complete`, to be called once with the outcome (possibly at once), and
// returns a function that withdraws the registration, true when that happened before `complete`.
template <class R>
using Registration = std::function<std::function<bool()>(std::function<void(R)>)>;

template <class R>
boost::asio::awaitable<R> await_callback(Registration<R> reg) {
    auto initiate = [reg = std::move(reg)](auto handler) mutable {
        using Handler = decltype(handler);
        auto executor = boost::asio::get_associated_executor(handler);
        auto& service =
            boost::asio::use_service<WaitService>(boost::asio::query(executor, boost::asio::execution::context));
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto wait = std::make_shared<CallbackWait<R, Handler>>(std::move(handler), service);
        if (!service.add(wait)) return;
        std::weak_ptr<CallbackWait<R, Handler>> weak = wait;
        auto cancel = [weak] {
            if (auto w = weak.lock())
                if (w->withdraw()) w->complete(boost::asio::error::operation_aborted, std::nullopt);
        };
        if (slot.is_connected()) slot.assign([cancel](boost::asio::cancellation_type) { cancel(); });
        auto deregister = reg([weak](R value) {
            if (auto w = weak.lock()) w->complete({}, std::move(value));
        });
        if (wait->set_deregister(std::move(deregister))) cancel();
    };
    auto result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                       void(boost::system::error_code, std::optional<R>)>(
        std::move(initiate), boost::asio::use_awaitable);
    co_return std::move(*result);
}

}  // namespace base::async::detail

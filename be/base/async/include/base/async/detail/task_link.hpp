#pragma once
// How every task of the runtime is started and cancelled (Runtime::spawn, Runtime::on_blocking_pool).
//
// Asio 1.81 hands a cancellation to a co_spawned task through handlers that live in the task's
// completion handler, its frame and the awaiting coroutine's cancellation slot, and some of them
// only hold raw pointers: a cancellation that arrives from another thread after the task ended, or
// while it was ending, can reach them once they are gone (a use after free in
// `cancellation_signal::emit`), and one that lands between the end of the task's body and its
// completion makes co_spawn throw outside any handler, which ends the process.
//
// A `TaskLink` owns the task's strand and the signal its co_spawn is bound to. Every cancellation
// holds the link, runs on the task's strand (so never alongside the task itself) and does nothing
// once the body has ended; the body turns throw_if_cancelled off as it ends. So a cancellation
// that comes late, or while the task ends, does nothing, and what it touches lives as long as it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace base::async::detail {

class TaskLink : public std::enable_shared_from_this<TaskLink> {
public:
    // `strand` runs the task: an executor that never runs two of its handlers at once.
    explicit TaskLink(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}
    TaskLink(const TaskLink&) = delete;
    TaskLink& operator=(const TaskLink&) = delete;

    // Delivers `type` to the task on its strand, unless its body has ended by then.
    void cancel(boost::asio::cancellation_type type) {
        boost::asio::post(strand_, [self = shared_from_this(), type] {
            if (!self->ended_.load(std::memory_order_acquire)) self->signal_.emit(type);
        });
    }

    const boost::asio::any_io_executor& strand() const { return strand_; }
    boost::asio::cancellation_slot slot() { return signal_.slot(); }
    // Called on the strand as the body ends.
    void end() { ended_.store(true, std::memory_order_release); }

private:
    boost::asio::any_io_executor strand_;
    boost::asio::cancellation_signal signal_;
    std::atomic<bool> ended_{false};
};

// Marks the link's task ended when the body's frame goes, however it goes (a frame dropped with
// its runtime included).
class LinkEnd {
public:
    explicit LinkEnd(std::shared_ptr<TaskLink> link) : link_(std::move(link)) {}
    LinkEnd(LinkEnd&&) noexcept = default;
    LinkEnd& operator=(LinkEnd&&) = delete;
    ~LinkEnd() {
        if (link_) link_->end();
    }

private:
    std::shared_ptr<TaskLink> link_;
};

// The body of a linked task: `body` to its end, then no cancellation any more.
inline boost::asio::awaitable<void> run_linked(LinkEnd end, boost::asio::awaitable<void> body) {
    try {
        const LinkEnd ending = std::move(end);
        co_await std::move(body);
    } catch (...) {
        // The body keeps what it makes of its own end; only its start can throw here.
    }
    co_await boost::asio::this_coro::throw_if_cancelled(false);
}

// Starts `body` on the link's strand; the body hands on its own outcome.
inline void start_linked(const std::shared_ptr<TaskLink>& link, boost::asio::awaitable<void> body) {
    boost::asio::co_spawn(link->strand(), run_linked(LinkEnd(link), std::move(body)),
                          boost::asio::bind_cancellation_slot(link->slot(), [link](std::exception_ptr) {}));
}

// What a task gave: its value, or the exception it ended with.
template <class T>
struct Outcome {
    std::exception_ptr thrown;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <class T>
boost::asio::awaitable<Outcome<T>> capture(boost::asio::awaitable<T> task) {
    Outcome<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out.value.emplace(true);
        } else {
            out.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out.thrown = std::current_exception();
    }
    co_return out;
}

// Runs `task` with throw_if_cancelled off and hands what it gave to the awaiting coroutine's
// handler, on that coroutine's executor.
template <class T, class Handler>
boost::asio::awaitable<void> run_for_awaiter(boost::asio::awaitable<T> task, Handler handler) {
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    auto captured = capture(std::move(task));
    Outcome<T> out = co_await std::move(captured);
    auto executor = boost::asio::get_associated_executor(handler);
    boost::asio::post(executor, [handler = std::move(handler), out = std::move(out)]() mutable {
        if constexpr (std::is_void_v<T>) {
            std::move(handler)(out.thrown);
        } else if (out.thrown) {
            std::move(handler)(out.thrown, T{});
        } else {
            std::move(handler)(std::exception_ptr(), std::move(*out.value));
        }
    });
}

// Runs `task` as a linked task on `strand` and resumes the awaiting coroutine with its value or
// exception; cancelling the awaiting coroutine cancels `task`, which the coroutine waits for.
template <class T>
boost::asio::awaitable<T> await_linked(boost::asio::any_io_executor strand, boost::asio::awaitable<T> task) {
    using Signature = std::conditional_t<std::is_void_v<T>, void(std::exception_ptr), void(std::exception_ptr, T)>;
    auto initiate = [strand = std::move(strand), task = std::move(task)](auto handler) mutable {
        auto link = std::make_shared<TaskLink>(std::move(strand));
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.assign([link](boost::asio::cancellation_type type) { link->cancel(type); });
        start_linked(link, run_for_awaiter<T>(std::move(task), std::move(handler)));
    };
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, Signature>(std::move(initiate),
                                                                                         boost::asio::use_awaitable);
}

}  // namespace base::async::detail

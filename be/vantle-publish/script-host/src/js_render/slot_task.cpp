/*
 * Runs one queued render on a pooled script VM and decides what becomes of that VM afterwards. The
 * task takes a slot, then lets cancellation, the time-out and the end of the script compete in a
 * shared `Race`; the coroutine sleeps until one of them has won. A slot whose script finished goes
 * back to the pool, while any other is interrupted, replaced by a freshly booted one and destroyed
 * on the blocking pool. The permit that came with the run must match a slot in the pool, so it is
 * released only after a slot is back and forgotten when none could be booted.
 */
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "base/log/log.hpp"
#include "base/utils/utils.hpp"
#include "worker.hpp"

namespace vantle_publish_core::js_render {

namespace {

using base::log::Level;

enum class Ended { Cancelled, Finished, TimedOut };

// The race of a task's cancellation, its body's end and its time-out: the first to arrive wins.
struct Race {
    // Fired once, by the winner, after `winner` and `outcome` are stored; the coroutine waits on
    // it.
    base::async::OneShot decided;
    std::mutex mutex;
    std::optional<Ended> winner;
    // Filled only when the winner brings an end, which here is `Finished`; otherwise it keeps its
    // default.
    SlotTaskEnd outcome;

    // False when another event won before.
    bool win(Ended who, std::optional<SlotTaskEnd> end = std::nullopt) {
        {
            // The lock is dropped before `decided` fires, so whoever wakes up can take the mutex
            // at once.
            std::lock_guard lock(mutex);
            if (winner) return false;
            winner = who;
            if (end) outcome = std::move(*end);
        }
        decided.fire();
        return true;
    }
    bool over() {
        std::lock_guard lock(mutex);
        return winner.has_value();
    }
};

}  // namespace

// Hands out the slot returned last, or null when the pool is empty; the caller then owns the slot
// until it calls `put` or `discard`.
std::shared_ptr<VmSlot> WorkerSlots::take() {
    std::lock_guard lock(mutex_);
    if (slots_.empty()) return nullptr;
    auto slot = std::move(slots_.back());
    slots_.pop_back();
    return slot;
}

void WorkerSlots::put(std::shared_ptr<VmSlot> slot) {
    std::lock_guard lock(mutex_);
    slots_.push_back(std::move(slot));
}

boost::asio::awaitable<std::shared_ptr<VmSlot>> WorkerSlots::boot(std::string tag) {
    // The shared boot options are copied so that only this slot carries the new tag.
    auto options = std::make_shared<SlotOptions>(boot_options_);
    options->slot_tag = std::move(tag);
    // The slot crosses back as a plain pointer, owned again at once; the job reads the options
    // through a plain pointer, and this frame keeps them alive across the wait.
    const SlotOptions* boot_with = options.get();
    auto job = [boot_with]() -> VmSlot* {
        auto slot = VmSlot::boot(*boot_with);
        return slot ? slot->release() : nullptr;
    };
    // A job that did not complete and a VM that did not boot both come out as a null pointer,
    // which is the one failure callers test for.
    auto booted = co_await runtime_.spawn_blocking(std::move(job));
    co_return std::shared_ptr<VmSlot>(booted ? *booted : nullptr);
}

// Drops the reference on the blocking pool, so tearing down the VM need not hold up the calling
// thread. Null is accepted and ignored.
void WorkerSlots::discard(std::shared_ptr<VmSlot> slot) {
    if (!slot) return;
    slot->interrupt();
    runtime_.post_blocking([gone = std::shared_ptr<VmSlot>(std::move(slot))]() mutable { gone.reset(); });
}

boost::asio::awaitable<void> run_slot_task(std::shared_ptr<SlotTaskRun> run) {
    // The references below point into `run`, which the coroutine frame holds across every wait.
    WorkerSlots* slots = run->slots.get();
    base::async::Permit& slot_permit = run->slot_permit;
    QueueItem& item = run->item;
    // Copied because `item.task` is moved into the CPU callback further down, while the log lines
    // after it still need the name.
    const std::string component = item.task.name;
    const base::log::Field component_field{"component", component};

    std::shared_ptr<VmSlot> slot = slots->take();
    if (!slot) {
        base::log::event(Level::Error, log_target,
                         "js render ctx pool invariant violated (permit available but no free slot); rebuilding one",
                         {component_field});
        slot = co_await slots->boot("repair-" + base::utils::qiro_nanoid());
        if (!slot) {
            item.reply.try_send(std::unexpected(JsRenderFailure{
                JsRenderErrorCode::RenderError, "js render ctx pool exhausted and slot rebuild failed"}));
            // There is no slot to go with this permit, so it is given up for good instead of
            // returning to the budget.
            slot_permit.forget();
            co_return;
        }
    }

    // Waiting for the CPU counts against the time-out; a permit granted after the race is
    // decided goes straight back.
    auto race = std::make_shared<Race>();
    std::optional<base::async::detail::WaiterId> cancel_waiter;
    std::function<bool()> withdraw_cpu;
    // The clock starts only here, so a repair boot above is not charged to the task's time-out.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, item.timeout);
    if (item.token.cancelled()) {
        race->win(Ended::Cancelled);
    } else {
        cancel_waiter = item.token.signal().add_waiter([race] { race->win(Ended::Cancelled); });
        // No waiter id means the signal could not take the waiter, which is treated as already
        // cancelled. This covers a cancellation that arrives between the check above and the
        // registration.
        if (!cancel_waiter) race->win(Ended::Cancelled);
        timer.async_wait([race](boost::system::error_code ec) {
            // Cancelling the timer also runs this handler, but with an error code, so only a real
            // expiry counts as a time-out.
            if (!ec) race->win(Ended::TimedOut);
        });
        withdraw_cpu = slots->cpu().enqueue(1, [race, slot, cpu = slots->cpu(), cache = slots->context_cache(),
                                                task = std::make_shared<TaskMeta>(std::move(item.task)),
                                                token = item.token](base::Result<base::async::Permit> permit) mutable {
            if (race->over()) return;
            // A failed permit does not stop the task: the gate is then built without one and the
            // script still starts.
            auto gate = std::make_shared<CpuGate>(cpu, permit ? std::optional(std::move(*permit)) : std::nullopt);
            slot->start_task(SlotTask{std::move(*task), std::move(cache), std::move(token), std::move(gate)},
                             [race](SlotTaskEnd end) { race->win(Ended::Finished, std::move(end)); });
        });
    }
    co_await base::async::wait(race->decided);
    if (cancel_waiter) item.token.signal().remove_waiter(*cancel_waiter);
    timer.cancel();
    // Empty when the token was cancelled from the start, as nothing was queued for the CPU then.
    if (withdraw_cpu) withdraw_cpu();
    // Set before `decided` fires, so it holds a value here.
    Ended ended = *race->winner;
    // A script that finished while its caller was cancelled is treated as cancelled: its outcome
    // is dropped and its slot replaced. From here on `ended` counts, not `race->winner`.
    if (ended == Ended::Finished && item.token.cancelled()) ended = Ended::Cancelled;

    bool forget = false;
    if (ended == Ended::Finished) {
        // The slot is back before the caller hears, so the caller's next task finds it.
        slots->put(std::move(slot));
        if (!race->outcome)
            base::log::event(Level::Error, log_target,
                             fmt::format("render_task failed: {}", race->outcome.error().display_chain()),
                             {component_field});
        else if (*race->outcome)
            item.reply.try_send(std::move(**race->outcome));
    } else {
        if (ended == Ended::Cancelled) {
            base::log::event(Level::Warn, log_target,
                             "js render task cancelled (caller recv timeout); discarding ctx and reclaiming slot",
                             {component_field});
        } else {
            base::log::event(Level::Error, log_target,
                             "render component timeout; discarding ctx to avoid pending-promise pollution",
                             {component_field, {"timeout_ms", static_cast<std::uint64_t>(item.timeout.count())}});
            item.reply.try_send(
                std::unexpected(JsRenderFailure{JsRenderErrorCode::RenderError, "render component timeout"}));
        }
        // The script stops at its next interrupt check; its slot is never used again.
        slot->interrupt();
        // The interrupt comes before this wait, so the old script can stop while the replacement
        // boots.
        auto fresh = co_await slots->boot("reclaim-" + base::utils::qiro_nanoid());
        if (fresh)
            slots->put(std::move(fresh));
        else
            forget = true;
        slots->discard(std::move(slot));
    }
    if (!forget) {
        // Released only once a slot is back in the pool; the other way round, another task could
        // get the permit and find no slot.
        slot_permit.release();
        co_return;
    }
    // Said once the budget is smaller, so whoever reads the line finds it so.
    slot_permit.forget();
    base::log::event(Level::Error, log_target,
                     "ctx slot reclaim failed to boot replacement vm; shrinking permit budget to keep the invariant",
                     {component_field});
}

}  // namespace vantle_publish_core::js_render

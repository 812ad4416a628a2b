/*
 * Runs scripts on a fixed set of threads, each keeping one engine context for its whole life, and
 * blocks the caller until the script's value or failure is back. submit() queues a pointer to a
 * job, a serving thread takes it, evaluates it in a new global and answers through the job's
 * promise. One more thread watches the deadlines and interrupts contexts that run past theirs. The
 * queue, the running slots and the stopping flag are shared by all of them under one mutex.
 */
#include "tpls/js/script_threads.hpp"

#include <js/PropertyAndElement.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/async/processors.hpp"
#include "tpls/js/engine.hpp"
#include "tpls/vexa/js_val.hpp"

namespace tpls::js {

namespace {

using Clock = std::chrono::steady_clock;

// Lives in the frame of submit() and refers to the caller's script without copying it. Both stay
// valid because submit() does not return before the promise is answered.
struct Job {
    const FreshScript& script;
    std::promise<ScriptResult> result;
};

ScriptResult failure(ScriptFailure::Kind kind, std::string text, std::optional<std::string> limit = {}) {
    return std::unexpected(ScriptFailure{kind, std::move(text), std::move(limit)});
}

}  // namespace

struct ScriptThreads::Impl {
    // A thread's context while it runs a call, for the watchdog.
    struct Running {
        // Null marks an idle slot, which the watchdog and the destructor skip.
        EngineContext* context = nullptr;
        Clock::time_point deadline{};
    };

    // A count of 0 becomes 1, since without a serving thread a submitted job would wait for good.
    Impl(std::size_t count, ScriptLimits limits) : count(count == 0 ? 1 : count), limits(limits) {
        (void)start_engine();  // a failure shows when a thread makes its context
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (auto& r : running)
                if (r.context) r.context->interrupt(StopReason::Shutdown);
        }
        work.notify_all();
        watch.notify_all();
        for (auto& t : threads) t.join();
        if (watchdog.joinable()) watchdog.join();
        // The serving threads are joined by now, so the queue is read without the lock. Callers
        // still waiting in submit() get a failure instead of a broken promise.
        for (Job* job : queue) job->result.set_value(failure(ScriptFailure::Kind::Runtime, "script threads stopped"));
    }

    // Called with the mutex held, by each submit(); a non-empty `threads` shows that the start is
    // done. The slots are sized before any thread exists, so an index stays valid and the vector
    // never moves under a reader.
    void start_locked() {
        if (!threads.empty()) return;
        running.resize(count);
        for (std::size_t i = 0; i < count; ++i) threads.emplace_back([this, i] { serve(i); });
        watchdog = std::thread([this] { watch_deadlines(); });
    }

    ScriptResult submit(const FreshScript& script) {
        Job job{script, {}};
        auto answer = job.result.get_future();
        {
            std::lock_guard lock(mutex);
            if (stopping) return failure(ScriptFailure::Kind::Runtime, "script threads stopped");
            start_locked();
            queue.push_back(&job);
        }
        work.notify_one();
        return answer.get();
    }

    // The context is made here because it belongs to the thread that makes it. If that fails the
    // thread still takes jobs and answers each with the creation error, so no caller is left
    // waiting.
    void serve(std::size_t index) {
        auto context = EngineContext::create(ContextOptions{.heap_bytes = limits.heap_bytes});
        // The globals of all calls share one zone, and with it the compiled code it keeps.
        std::optional<JS::PersistentRootedObject> zone_anchor;
        if (context) zone_anchor.emplace((*context)->cx(), new_standard_global((*context)->cx()));
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return stopping || !queue.empty(); });
                // Stopping goes before queued work: what is still in the queue is left for the
                // destructor to answer.
                if (stopping) break;
                job = queue.front();
                queue.pop_front();
                // The time limit counts from here, not from submit(): with a limit of 500 ms, a
                // job that queued for two seconds still has its full 500 ms. Passing the arguments
                // and converting the result count towards it.
                if (context) running[index] = Running{context->get(), Clock::now() + limits.time};
            }
            // The watchdog may be asleep without a deadline or until a later one, so it has to
            // look at the slots again.
            watch.notify_one();
            ScriptResult result = context ? run(**context, zone_anchor->get(), job->script)
                                          : failure(ScriptFailure::Kind::Runtime, context.error().display_chain());
            {
                std::lock_guard lock(mutex);
                // Cleared before the answer goes out, so that a deadline of this call cannot
                // interrupt the context while it is idle.
                running[index] = Running{};
            }
            // The caller may return as soon as this is set, and the job goes with its frame: it
            // must not be touched afterwards.
            job->result.set_value(std::move(result));
        }
        // A persistent root must be gone before the context it is registered with.
        zone_anchor.reset();
    }

    ScriptResult run(EngineContext& engine, JSObject* zone_anchor, const FreshScript& script) {
        JSContext* cx = engine.cx();
        // The context is reused, so a stop or out-of-memory mark of the previous call would
        // otherwise count against this one.
        engine.clear_stop();
        ScriptResult result = run_in_fresh_global(engine, zone_anchor, script);
        // Promise jobs the script left are never run. Dropping them keeps them out of the next
        // call and releases what they hold before the collection below.
        engine.drop_jobs();
        // After running out of memory the next call needs the room back, so a full collection is
        // forced; otherwise the engine decides whether one is due.
        if (engine.out_of_memory())
            JS_GC(cx);
        else
            JS_MaybeGC(cx);
        return result;
    }

    // Each call gets its own global, so what one script defines there is not seen by the next. A
    // script `args.a + 1` with `a` being 2 yields its completion value, 3.
    ScriptResult run_in_fresh_global(EngineContext& engine, JSObject* zone_anchor, const FreshScript& script) {
        JSContext* cx = engine.cx();
        JS::RootedObject global(cx, new_standard_global(cx, zone_anchor));
        if (!global) return failure(ScriptFailure::Kind::Context, take_exception_summary(cx));
        JSAutoRealm realm(cx, global);

        JS::RootedValue args(cx);
        if (auto converted = tpls::vexa::JsVal::to_js(cx, script.args, &args); !converted)
            return failure(ScriptFailure::Kind::PassArguments, converted.error().display_chain());
        if (!JS_DefineProperty(cx, global, "args", args, JSPROP_ENUMERATE))
            return failure(ScriptFailure::Kind::PassArguments, take_exception_summary(cx));

        JS::RootedValue completion(cx);
        if (!evaluate_strict_script(cx, script.source, script.file_name.c_str(), &completion)) {
            // An interrupted script fails like any other, so the context's marks tell why. The
            // time limit is asked first and wins when the heap mark is set as well.
            std::optional<std::string> limit;
            if (engine.stop_reason() == StopReason::TimeLimit)
                limit = fmt::format("script time limit of {} ms exceeded", limits.time.count());
            else if (engine.out_of_memory())
                limit = fmt::format("script heap limit of {} bytes exceeded", limits.heap_bytes);
            else if (engine.stop_reason() != StopReason::None)
                limit = std::string("script threads stopped");
            return failure(ScriptFailure::Kind::Execute, tpls::vexa::wrapper_quickjs_error(cx, uncaught_description),
                           std::move(limit));
        }
        auto value = tpls::vexa::JsVal::from_js(cx, completion, ToJsonOptions{.undefined = UndefinedRule::Null});
        if (!value)
            return failure(ScriptFailure::Kind::Execute,
                           tpls::vexa::wrapper_quickjs_error(cx, "IO Error: " + value.error().message()));
        return std::move(*value).json();
    }

    // Each pass interrupts the calls that are due and sleeps until the earliest deadline left.
    // With now at 100 and deadlines at 90 and 250, the first is interrupted and the wait lasts
    // until 250. Waking early does no harm, since everything is worked out again.
    void watch_deadlines() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            auto next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto& r : running) {
                if (!r.context) continue;
                if (r.deadline <= now) {
                    // The mutex keeps the context alive here: its thread must take it to clear the
                    // slot before it can leave its loop and end the context.
                    r.context->interrupt(StopReason::TimeLimit);
                    // Keeps later passes from interrupting the same call again.
                    r.deadline = Clock::time_point::max();
                } else if (r.deadline < next) {
                    next = r.deadline;
                }
            }
            if (next == Clock::time_point::max())
                watch.wait(lock);
            else
                watch.wait_until(lock, next);
        }
    }

    const std::size_t count;
    const ScriptLimits limits;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable watch;
    std::deque<Job*> queue;
    std::vector<Running> running;
    std::vector<std::thread> threads;
    std::thread watchdog;
    bool stopping = false;
};

ScriptThreads::ScriptThreads(std::size_t count, ScriptLimits limits) : impl_(std::make_unique<Impl>(count, limits)) {}

ScriptThreads::~ScriptThreads() = default;

ScriptResult ScriptThreads::run_fresh(const FreshScript& script) { return impl_->submit(script); }

ScriptThreads& shared_script_threads() {
    // The constructor starts the engine, so the engine's static is complete before this one and is
    // destroyed after it, when these threads have been joined.
    static ScriptThreads threads(base::async::available_processors(), ScriptLimits{});
    return threads;
}

}  // namespace tpls::js

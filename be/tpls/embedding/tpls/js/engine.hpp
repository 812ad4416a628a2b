#pragma once
// The script engine (SpiderMonkey) for the few source files that do engine work themselves: a
// context bound to the thread that made it, with a heap cap, an interrupt that other threads
// can raise and its own promise job queue; tpls/vexa/js_val.hpp bridges script values and JSON
// values. Everything else uses script_threads.hpp, which needs no engine header.

#include <jsapi.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace tpls::js {

// Why a running script was stopped from outside.
enum class StopReason : std::uint8_t { None, TimeLimit, Cancelled, Shutdown };

struct ContextOptions {
    // Cap of what the context's scripts hold: the garbage-collected heap (also its JSGC_MAX_BYTES)
    // and the storage its things own beside it (array elements, string characters, typed array
    // contents, the tables of maps and sets).
    std::uint64_t heap_bytes = 256ull << 20;
};

// Starts the engine once per process. An object that makes contexts calls it when it is made,
// so that the engine, shut down at the end of the process, outlives it.
base::Result<void> start_engine();

class JobQueue;
namespace alloc_gate {
struct Budget;
}

// One engine context, made on and used by one thread only (except `interrupt`).
class EngineContext {
public:
    // Starts the engine once per process and makes a context for the calling thread.
    static base::Result<std::unique_ptr<EngineContext>> create(const ContextOptions& options = {});
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    JSContext* cx() const { return cx_; }
    // The object that runs this context, for its host functions to find (set by that owner).
    void set_owner(void* owner) { owner_ = owner; }
    void* owner() const { return owner_; }
    // The EngineContext of a context made by `create`.
    static EngineContext* of(JSContext* cx) { return static_cast<EngineContext*>(JS_GetContextPrivate(cx)); }
    const ContextOptions& options() const { return options_; }

    // From any thread: the running script ends at its next interrupt check (the first request
    // since `clear_stop` wins).
    void interrupt(StopReason reason);
    // Every few tens of milliseconds (the engine asks by itself) a running script compares what
    // it holds (the heap and the storage beside it) with the cap and stops when that has reached
    // 15/16 of it (near the cap the collector keeps the heap just below it and the script crawls
    // on without failing). A large block that would take it past the cap at once (a hash table
    // doubling, say) is refused as it is asked for, and the script fails with the engine's
    // out-of-memory error.
    StopReason stop_reason() const { return stop_.load(std::memory_order_acquire); }
    // True when the heap cap was met since `clear_stop`.
    bool out_of_memory() const { return out_of_memory_.load(std::memory_order_acquire); }
    // Before a script runs, on the context's thread: forgets the last stop and counts what the
    // context holds afresh.
    void clear_stop();

    // Promise jobs queued by scripts; nothing runs them unless the owner calls `run_jobs`.
    bool has_jobs() const;
    // Runs queued jobs, and those they queue, until none is left or one fails (its exception
    // stays pending); false when a job failed or the context was stopped.
    bool run_jobs();
    // Appends a function to run with the promise jobs, in order with them.
    void enqueue_job(JS::HandleObject job);
    // Drops every queued job without running it.
    void drop_jobs();

private:
    EngineContext(JSContext* cx, ContextOptions options);
    static bool on_interrupt(JSContext* cx);
    std::uint64_t held_bytes();
    static void on_out_of_memory(JSContext* cx, void* self);

    JSContext* cx_;
    void* owner_ = nullptr;
    ContextOptions options_;
    std::unique_ptr<JobQueue> jobs_;
    bool watched_ = false;
    // The engine's own memory figures (a global of its own holds it).
    std::unique_ptr<JS::PersistentRootedObject> memory_info_;
    // This process's resident size when the nursery was last emptied for a count.
    std::uint64_t resident_at_count_ = 0;
    // What the allocator gate grants this context's thread.
    std::unique_ptr<alloc_gate::Budget> budget_;
    std::atomic<StopReason> stop_{StopReason::None};
    std::atomic<bool> out_of_memory_{false};
};

// A new global with the language's standard objects (resolved on first use) and nothing else.
// With `zone_of`, in a compartment of its own inside that global's zone, which spares the
// compiled code the zone keeps. Enter its realm (JSAutoRealm) before running code in it. Null
// on failure (pending exception).
JSObject* new_standard_global(JSContext* cx, JSObject* zone_of = nullptr);

// Evaluates `source` (UTF-8) as a global script of the current realm in strict mode under the
// file name `file_name`; false with the exception pending (or none, when stopped).
bool evaluate_strict_script(JSContext* cx, std::string_view source, const char* file_name,
                            JS::MutableHandleValue completion);

// How the conversion of a script value to JSON (tpls/vexa/js_val.hpp) treats an undefined
// element or member: null in its place, or left out.
enum class UndefinedRule { Null, LeaveOut };

struct ToJsonOptions {
    UndefinedRule undefined = UndefinedRule::Null;
    // Arrays and objects may nest this deep; deeper (a cycle, say) fails with "value nested
    // deeper than {} levels".
    std::size_t max_depth = 200;
};

// The description of an uncaught exception in the text of a failed run.
inline constexpr std::string_view uncaught_description = "JS runtime error";

// The pending exception in a short form for causes (message of an error object, else its
// string form), taken and cleared; "unknown engine failure" when nothing is pending.
std::string take_exception_summary(JSContext* cx);

}  // namespace tpls::js

#include "tpls/js/engine.hpp"

#include <js/BuildId.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/MemoryCallbacks.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/Stack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "alloc_gate.hpp"
#include "base/proc/resident.hpp"
#include "base/proc/thread_stack.hpp"
#include "job_queue.hpp"

namespace tpls::js {

namespace {

// Room the engine may use of the thread's stack, keeping a margin for our own frames.
std::size_t stack_quota() {
    constexpr std::size_t margin = 256 * 1024;
    const auto stack = base::proc::thread_stack();
    const std::size_t left = base::proc::stack_left(stack);
    return left > 2 * margin ? left - margin : left / 2;
}

// The runtime every context of the process is made a child of: it compiles the built-ins once
// and lends them, with its permanent atoms and symbols, to its children, which then start
// without compiling or decoding them. It lives on a thread of its own, since a runtime belongs
// to the thread that made it, and must outlive its children.
class ParentRuntime {
public:
    // Makes the runtime on its thread and waits until it is ready; `runtime` is null when that
    // failed.
    ParentRuntime() : thread_([this] { serve(); }) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return ready_; });
    }
    // Only when no child is left: ends the runtime and its thread.
    ~ParentRuntime() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ParentRuntime(const ParentRuntime&) = delete;
    ParentRuntime& operator=(const ParentRuntime&) = delete;

    JSRuntime* runtime() const { return runtime_; }

    // At the end of the process while children still live: the runtime stays, its thread
    // waiting for good, and this object is never destroyed.
    void abandon() { thread_.detach(); }

private:
    void serve() {
        JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
        if (cx != nullptr) {
            JS_SetNativeStackQuota(cx, stack_quota());
            if (!JS::InitSelfHostedCode(cx)) {
                JS_DestroyContext(cx);
                cx = nullptr;
            }
        }
        std::unique_lock lock(mutex_);
        runtime_ = cx != nullptr ? JS_GetRuntime(cx) : nullptr;
        ready_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return stopping_; });
        if (cx != nullptr) JS_DestroyContext(cx);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ready_ = false;
    bool stopping_ = false;
    JSRuntime* runtime_ = nullptr;
    std::thread thread_;
};

// Asks every live context for its heap check (an interrupt request) every few tens of
// milliseconds, from a thread of its own that sleeps while no context lives. A context that runs
// no script meanwhile answers once, when it next does.
class HeapWatch {
public:
    HeapWatch() = default;
    ~HeapWatch() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    void add(JSContext* cx) {
        {
            std::lock_guard lock(mutex_);
            contexts_.push_back(cx);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }
    // Before the context goes: no request reaches it afterwards.
    void remove(JSContext* cx) {
        std::lock_guard lock(mutex_);
        std::erase(contexts_, cx);
    }

private:
    static constexpr auto kPeriod = std::chrono::milliseconds(20);

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            for (JSContext* cx : contexts_) JS_RequestInterruptCallback(cx);
            if (contexts_.empty())
                wake_.wait(lock, [this] { return stopping_ || !contexts_.empty(); });
            else
                wake_.wait_for(lock, kPeriod, [this] { return stopping_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<JSContext*> contexts_;
    bool stopping_ = false;
    std::thread thread_;
};

// The engine of the process: started on first use, shut down when the process ends if no
// context is left by then. Contexts being ended (a worker pool told to stop, whose last handle
// went on one of its own threads, does not wait for its workers) are waited for a while first:
// the engine library's own statics go after this, and must not go under a thread still in it.
struct Engine {
    static constexpr std::chrono::seconds kContextsEndWait{10};

    Engine() : started(JS_Init()) {
        JS::SetProcessBuildIdOp(&Engine::build_id);
        alloc_gate::install();
    }

    // Encoded code is only ever decoded by the process that encoded it.
    static bool build_id(JS::BuildIdCharVector* id) {
        constexpr std::string_view ours = "quillo-process";
        return id->append(ours.data(), ours.size());
    }
    ~Engine() {
        {
            std::unique_lock lock(contexts_lock);
            closing = true;
            contexts_left.wait_for(lock, kContextsEndWait, [this] { return contexts.load() == 0; });
        }
        heap_watch.reset();
        if (!started) return;
        if (contexts.load() != 0) {
            if (parent) parent.release()->abandon();
            return;
        }
        parent.reset();
        JS_ShutDown();
    }

    // A context counted by `contexts` has ended (or was never made).
    void end_context() {
        {
            std::lock_guard lock(contexts_lock);
            contexts.fetch_sub(1);
        }
        contexts_left.notify_all();
    }

    // The parent of new contexts, made by the first call; null when it could not be made.
    JSRuntime* parent_runtime() {
        std::call_once(parent_made, [this] { parent = std::make_unique<ParentRuntime>(); });
        return parent->runtime();
    }

    static Engine& engine() {
        static Engine e;
        return e;
    }

    bool started;
    std::unique_ptr<HeapWatch> heap_watch = std::make_unique<HeapWatch>();
    std::atomic<int> contexts{0};
    std::mutex contexts_lock;
    std::condition_variable contexts_left;  // told when a context ends
    bool closing = false;                   // the process is ending: no context is begun
    std::once_flag parent_made;
    std::unique_ptr<ParentRuntime> parent;
};

Engine& engine() { return Engine::engine(); }

const JSClass global_class = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

}  // namespace

base::Result<void> start_engine() {
    if (!engine().started) return base::err::fail("the script engine did not start");
    return {};
}

base::Result<std::unique_ptr<EngineContext>> EngineContext::create(const ContextOptions& options) {
    if (auto started = start_engine(); !started) return std::unexpected(started.error());
    const auto heap = static_cast<std::uint32_t>(std::min<std::uint64_t>(options.heap_bytes, UINT32_MAX));
    JSRuntime* parent = engine().parent_runtime();
    if (parent == nullptr) return base::err::fail("the script engine could not prepare its built-ins");
    {
        std::lock_guard lock(engine().contexts_lock);
        if (engine().closing) return base::err::fail("the script engine has ended");
        engine().contexts.fetch_add(1);  // from before it is made, so the end waits for the making
    }
    JSContext* cx = JS_NewContext(heap, parent);
    if (cx == nullptr) {
        engine().end_context();
        return base::err::fail("the script engine could not make a context");
    }
    std::unique_ptr<EngineContext> context(new EngineContext(cx, options));
    JS_SetNativeStackQuota(cx, stack_quota());
    JS_SetGCParameter(cx, JSGC_MAX_BYTES, heap);
    JS::SetJobQueue(cx, context->jobs_.get());
    if (!JS::InitSelfHostedCode(cx)) return base::err::fail("the script engine could not prepare its built-ins");
    {
        JS::RootedObject global(cx, new_standard_global(cx));
        if (global == nullptr) return base::err::fail("the script engine could not make a context");
        JSAutoRealm realm(cx, global);
        JSObject* info = ::js::gc::NewMemoryInfoObject(cx);
        if (info == nullptr) return base::err::fail("the script engine could not make a context");
        context->memory_info_ = std::make_unique<JS::PersistentRootedObject>(cx, info);
    }
    JS_SetContextPrivate(cx, context.get());
    JS_AddInterruptCallback(cx, &EngineContext::on_interrupt);
    JS::SetOutOfMemoryCallback(cx, &EngineContext::on_out_of_memory, context.get());
    engine().heap_watch->add(cx);
    context->watched_ = true;
    context->budget_->cap = options.heap_bytes;
    alloc_gate::set_thread_budget(context->budget_.get());
    return context;
}

EngineContext::EngineContext(JSContext* cx, ContextOptions options)
    : cx_(cx),
      options_(options),
      jobs_(std::make_unique<JobQueue>()),
      budget_(std::make_unique<alloc_gate::Budget>()) {}

EngineContext::~EngineContext() {
    if (budget_->cap != 0) alloc_gate::set_thread_budget(nullptr);
    if (watched_ && engine().heap_watch) engine().heap_watch->remove(cx_);
    jobs_->clear();
    memory_info_.reset();
    JS_DestroyContext(cx_);
    engine().end_context();
}

void EngineContext::interrupt(StopReason reason) {
    StopReason none = StopReason::None;
    stop_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
    JS_RequestInterruptCallback(cx_);
}

void EngineContext::clear_stop() {
    stop_.store(StopReason::None, std::memory_order_release);
    out_of_memory_.store(false, std::memory_order_release);
    budget_->refused.store(false, std::memory_order_relaxed);
    // What an earlier script left may have been collected since.
    budget_->held.store(held_bytes(), std::memory_order_relaxed);
}

bool EngineContext::has_jobs() const { return !jobs_->empty(); }

bool EngineContext::run_jobs() { return stop_reason() == StopReason::None && jobs_->run(cx_); }

void EngineContext::enqueue_job(JS::HandleObject job) { jobs_->enqueuePromiseJob(cx_, nullptr, job, nullptr, nullptr); }

void EngineContext::drop_jobs() { jobs_->clear(); }

bool EngineContext::on_interrupt(JSContext* cx) {
    auto* self = static_cast<EngineContext*>(JS_GetContextPrivate(cx));
    if (self == nullptr) return true;
    if (self->stop_reason() != StopReason::None) return false;
    // Near its cap the collector keeps the heap just below it and the script crawls on.
    const std::uint64_t cap = self->options_.heap_bytes;
    if (self->budget_->refused.load(std::memory_order_relaxed) || self->held_bytes() >= cap - cap / 16) {
        self->out_of_memory_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

std::uint64_t EngineContext::held_bytes() {
    // The engine counts a buffer owned by a young thing (the elements of a fresh array, say) only
    // once a collection has moved its owner out of the nursery, and a loop that only stores
    // numbers starts none. So when this process has grown by an eighth of the cap since the last
    // count, a collection runs first; growth elsewhere in the process costs this context a
    // collection at most that often.
    const std::uint64_t step = options_.heap_bytes / 8;
    if (const auto resident = base::proc::own_resident_bytes()) {
        if (*resident >= resident_at_count_ + step) {
            JS::PrepareForFullGC(cx_);
            JS::NonIncrementalGC(cx_, JS::GCOptions::Normal, JS::GCReason::API);
            resident_at_count_ = base::proc::own_resident_bytes().value_or(*resident);
        } else if (*resident < resident_at_count_) {
            resident_at_count_ = *resident;
        }
    }
    std::uint64_t held = JS_GetGCParameter(cx_, JSGC_BYTES);
    JSAutoRealm realm(cx_, *memory_info_);
    JS::RootedValue beside(cx_);
    if (JS_GetProperty(cx_, *memory_info_, "mallocBytes", &beside) && beside.isNumber() && beside.toNumber() > 0)
        held += static_cast<std::uint64_t>(beside.toNumber());
    else
        JS_ClearPendingException(cx_);
    budget_->held.store(held, std::memory_order_relaxed);
    return held;
}

void EngineContext::on_out_of_memory(JSContext*, void* self) {
    static_cast<EngineContext*>(self)->out_of_memory_.store(true, std::memory_order_release);
}

JSObject* new_standard_global(JSContext* cx, JSObject* zone_of) {
    JS::RealmOptions options;
    if (zone_of != nullptr) options.creationOptions().setNewCompartmentInExistingZone(zone_of);
    return JS_NewGlobalObject(cx, &global_class, nullptr, JS::FireOnNewGlobalHook, options);
}

bool evaluate_strict_script(JSContext* cx, std::string_view source, const char* file_name,
                            JS::MutableHandleValue completion) {
    JS::SourceText<mozilla::Utf8Unit> text;
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return false;
    JS::CompileOptions plain(cx);
    plain.setFileAndLine(file_name, 1);
    JS::OwningCompileOptions options(cx);
    if (!options.copy(cx, plain)) return false;
    options.setForceStrictMode();
    return JS::Evaluate(cx, options, text, completion);
}

}  // namespace tpls::js

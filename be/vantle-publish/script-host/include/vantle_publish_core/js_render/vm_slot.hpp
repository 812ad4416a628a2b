#pragma once
// One render VM: an engine context with one global on a thread of its own, booted with the
// theme's render script as the ES module "vantle-render", `console` and the timer functions.
// The slot's thread runs promise jobs and timers between and during calls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/async/cancel_token.hpp"
#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/js_render/await_guard.hpp"
#include "vantle_publish_core/js_render/cpu_gate.hpp"

struct JSContext;
class JSObject;

namespace vantle_publish_core::js_render {

// Compiled modules shared by the slots booted with it: each module source is compiled once.
class ModuleCache;
std::shared_ptr<ModuleCache> make_module_cache();

using BootHook =
    std::function<base::Result<void>(JSContext*, JSObject* global, const std::shared_ptr<JsRenderContextCache>&)>;

// One render task for a slot: the body runs it under the token and the CPU gate.
struct SlotTask {
    TaskMeta task;
    std::shared_ptr<JsRenderContextCache> context_cache;
    base::async::CancelToken token;
    // Dropped when the body ends, which gives its permit back.
    std::shared_ptr<CpuGate> gate;
};

// The body's answer for the caller; nothing when the script was stopped (the caller gave up or
// was answered by the time-out); an error when the body could not answer.
using SlotTaskEnd = base::Result<std::optional<TaskOutcome>>;

struct SlotOptions {
    // Part of the boot module's name and of the logs ("init-0", "reclaim-...").
    std::string slot_tag{};
    std::string script_source{};
    // Imports other than "vantle-render" load only plain script files whose canonical path lies
    // inside this folder; empty: no other import.
    std::filesystem::path theme_dir{};
    std::uint64_t heap_bytes = 256ull << 20;
    std::shared_ptr<ModuleCache> module_cache{};
    // Runs on the slot's thread before the script, with the global entered (installs `vantle`).
    std::shared_ptr<const BootHook> boot_hook{};
    // Handed to the boot hook.
    std::shared_ptr<JsRenderContextCache> context_cache{};
    // The missed-await guard is installed when given.
    std::shared_ptr<AwaitGuardStats> await_guard{};
    // Runs host work that a script awaits off the slot's thread; empty: on the slot's thread.
    std::function<void(std::function<void()>)> post_blocking{};
};

class VmSlot {
public:
    // A booted slot, or the reason it did not boot (also logged as an error "js render ctx init
    // failed: {}" with the slot tag).
    static base::Result<std::unique_ptr<VmSlot>> boot(SlotOptions options);
    ~VmSlot();
    VmSlot(const VmSlot&) = delete;
    VmSlot& operator=(const VmSlot&) = delete;

    const std::string& tag() const;

    // Calls the export `name` of the render script with `argument` and settles a returned promise
    // (running jobs and due timers meanwhile). The result is converted with undefined members
    // and elements left out (undefined itself gives null). Errors carry the failure text.
    base::Result<base::json::Value> call_export(std::string_view name, const base::json::Value& argument);

    // Starts the render task body on the slot's thread and returns; `done` runs there after it.
    void start_task(SlotTask task, std::function<void(SlotTaskEnd)> done);
    // The same, waiting for the body.
    SlotTaskEnd run_task(SlotTask task);

    // Runs `source` as global strict-mode code in the slot's global; its completion value.
    base::Result<base::json::Value> evaluate(std::string_view source);

    // From any thread: the running script stops at its next interrupt check, and the slot is
    // spoiled (every later call fails).
    void interrupt();

    struct Impl;

private:
    explicit VmSlot(std::shared_ptr<Impl> impl);
    // Shared with host work still out, which finds a gone slot through a weak handle.
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantle_publish_core::js_render

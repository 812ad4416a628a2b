/*
 * Runs the render script in a JavaScript engine owned by one dedicated thread per slot. Booting
 * starts the thread, builds the global object, loads the script's modules and keeps three of its
 * exports; after that, callers queue closures which the thread runs one at a time. While a
 * script's promise is pending, the thread drives jobs, finished host work and timers itself, and
 * lends its CPU permit when host work is outstanding. Other threads touch only the mutex-guarded
 * queues and flags, the atomic stop flag and the engine's interrupt. Teardown interrupts the
 * script, joins the thread and lets that thread release the engine.
 */
#include "vantle_publish_core/js_render/vm_slot.hpp"

#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Modules.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/Transcoding.h>
#include <js/experimental/JSStencil.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "await_guard.hpp"
#include "base/log/log.hpp"
#include "base/utils/utils.hpp"
#include "console_format.hpp"
#include "host_work.hpp"
#include "render_thread.hpp"
#include "tpls/js/engine.hpp"
#include "tpls/vexa/js_val.hpp"
#include "vantle_publish_core/js_render/log_target.hpp"
#include "vantle_publish_core/js_render/render_scope.hpp"
#include "vantle_publish_core/js_render/wire.hpp"

namespace vantle_publish_core::js_render {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* render_module = "vantle-render";

const JSClass timeout_class = {"Timeout", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr};

// Conversion can throw, for example on a symbol. The exception is dropped and the text becomes
// empty, so callers can't tell a failed conversion from an empty string.
std::string utf8_of(JSContext* cx, JS::HandleValue v) {
    JS::RootedString s(cx, JS::ToString(cx, v));
    if (!s) {
        JS_ClearPendingException(cx);
        return {};
    }
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return chars ? std::string(chars.get()) : std::string();
}

// The text of a script the engine ended: its heap cap met, or a stop from outside; none when
// the script failed by itself.
std::optional<std::string> stop_text(const tpls::js::EngineContext& engine) {
    // Tested before the stop reason, so a script that met its heap cap is reported with the limit
    // even if a stop was requested as well.
    if (engine.out_of_memory())
        return fmt::format("script heap limit of {} bytes exceeded", engine.options().heap_bytes);
    if (engine.stop_reason() != tpls::js::StopReason::None) return "the script was stopped";
    return std::nullopt;
}

}  // namespace

// Modules are kept in their encoded form: a compiled module belongs to the engine runtime that
// compiled it, while its encoding can be decoded by any runtime of the process.
class ModuleCache {
public:
    // A compiled module; a decoded one refers to the bytes of its encoding, held here as long.
    struct Compiled {
        std::shared_ptr<const std::vector<std::uint8_t>> encoded;
        // Declared after `encoded` so that it is destroyed first: a decoded stencil may still
        // point into those bytes.
        RefPtr<JS::Stencil> stencil;
    };

    // The compiled form of the module `name` with `source` for this context; compiled and
    // encoded on first request, decoded after that (several contexts at once).
    Compiled get_or_compile(JSContext* cx, const std::string& name, std::string_view source,
                            const JS::ReadOnlyCompileOptions& options) {
        // `encoded` is a shared handle, so the bytes survive even if another context replaces the
        // cache entry while this one is decoding.
        if (auto encoded = find(name, source)) {
            JS::DecodeOptions decode(options);
            // The stencil points into the buffer instead of copying it, which is why the returned
            // Compiled carries the buffer along.
            decode.borrowBuffer = true;
            JS::Stencil* decoded = nullptr;
            if (JS::DecodeStencil(cx, decode, JS::TranscodeRange(encoded->data(), encoded->size()), &decoded) ==
                JS::TranscodeResult::Ok)
                return Compiled{std::move(encoded), RefPtr<JS::Stencil>(already_AddRefed<JS::Stencil>(decoded))};
            // A failed decode is no error for the caller: the exception is cleared, and the module
            // is compiled from source, which also replaces the cache entry.
            JS_ClearPendingException(cx);
        }
        // Compiling happens outside the lock, so slots don't wait for each other. Two contexts
        // that miss at the same time both compile, and the later one's encoding stays in the
        // cache.
        JS::SourceText<mozilla::Utf8Unit> text;
        if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return {};
        RefPtr<JS::Stencil> stencil = JS::CompileModuleScriptToStencil(cx, options, text);
        // An empty Compiled means failure, with the engine's exception left pending for the caller
        // to report.
        if (!stencil) return {};
        JS::TranscodeBuffer buffer;
        if (JS::EncodeStencil(cx, stencil, buffer) == JS::TranscodeResult::Ok) {
            std::lock_guard lock(mutex_);
            modules_[name] = Encoded{std::string(source),
                                     std::make_shared<const std::vector<std::uint8_t>>(buffer.begin(), buffer.end())};
        } else {
            // Failing to encode only costs the cache entry; the stencil just compiled is still
            // good for this context.
            JS_ClearPendingException(cx);
        }
        // No bytes to hold here, since a freshly compiled stencil was not decoded from a buffer.
        return Compiled{nullptr, std::move(stencil)};
    }

private:
    struct Encoded {
        // The full source is kept so that a hit requires equal text, not just an equal name.
        std::string source;
        std::shared_ptr<const std::vector<std::uint8_t>> encoded;
    };

    std::shared_ptr<const std::vector<std::uint8_t>> find(const std::string& name, std::string_view source) {
        std::lock_guard lock(mutex_);
        auto found = modules_.find(name);
        // A theme file edited since it was cached has the same name but other text; it counts as a
        // miss and is compiled anew.
        if (found == modules_.end() || found->second.source != source) return nullptr;
        return found->second.encoded;
    }

    std::mutex mutex_;
    std::map<std::string, Encoded> modules_;
};

std::shared_ptr<ModuleCache> make_module_cache() { return std::make_shared<ModuleCache>(); }

// State shared between a slot's thread and its callers. It is held by shared_ptr so that blocking
// jobs can keep a weak handle and find out whether the slot still exists when they finish.
struct VmSlot::Impl : std::enable_shared_from_this<VmSlot::Impl> {
    struct Timer {
        std::unique_ptr<JS::PersistentRootedObject> callback;
        std::chrono::milliseconds delay;
        bool repeat;
        Clock::time_point due;
    };

    explicit Impl(SlotOptions o) : options(std::move(o)) {}

    SlotOptions options;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by `mutex` and run in the order they were queued, one at a time, by the slot's
    // thread.
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    // Set under `mutex` once the thread no longer has an engine.
    bool engine_gone = false;
    // Set by an interrupt and not set back anywhere here, so an interrupted slot refuses new work
    // from then on. Atomic because callers read it without the mutex.
    std::atomic<bool> spoiled{false};

    // Engine state, used on the slot's thread only.
    std::unique_ptr<tpls::js::EngineContext> engine;
    std::optional<JS::PersistentRootedObject> global;
    std::optional<JS::PersistentRootedObject> console;
    // renderPage, renderDcard and ping of the render script.
    std::optional<JS::PersistentRootedObject> exports;
    // Modules already compiled in this context, by canonical path, or by the fixed name for the
    // render script. Repeated and circular imports must get the same module object, or its
    // top-level code would run twice.
    std::map<std::string, std::unique_ptr<JS::PersistentRootedObject>> modules;
    std::map<std::uint64_t, Timer> timers;
    // Ids are not reused, so a handle of a finished timer can't clear a newer one.
    std::uint64_t next_timer = 1;
    // Promises of host work still out, by job number.
    std::map<std::uint64_t, std::unique_ptr<JS::PersistentRootedObject>> host_promises;
    std::uint64_t next_host_job = 1;

    // Results of host work back from the blocking pool, and a CPU permit granted after a wait
    // that lent the render body's one (both under `mutex`).
    std::deque<std::pair<std::uint64_t, base::Result<base::json::Value>>> host_done;
    std::optional<base::Result<base::async::Permit>> cpu_granted;

    // Finds the slot behind a context. Native callbacks are plain static functions and have no
    // other way to reach it, so the owner must be set before any of them can run.
    static Impl& of(JSContext* cx) { return *static_cast<Impl*>(tpls::js::EngineContext::of(cx)->owner()); }
    JSContext* cx() const { return engine->cx(); }

    // ---- boot --------------------------------------------------------------------------------

    base::Result<void> boot_on_thread() {
        auto made = tpls::js::EngineContext::create(tpls::js::ContextOptions{.heap_bytes = options.heap_bytes});
        if (!made) return std::unexpected(made.error());
        engine = std::move(*made);
        // Must come before anything script can call is installed, because `of` relies on it.
        engine->set_owner(this);
        JSContext* c = cx();
        global.emplace(c, tpls::js::new_standard_global(c));
        if (!*global) return base::err::fail(tpls::js::take_exception_summary(c));
        // Engine calls below need a current realm. Later tasks get theirs from the one `serve`
        // enters around the loop.
        JSAutoRealm realm(c, *global);
        if (!install_console()) return base::err::fail(tpls::js::take_exception_summary(c));
        if (!install_timers()) return base::err::fail(tpls::js::take_exception_summary(c));
        // Runs before the render script is loaded, so the script's top-level code can already use
        // what the hook registers on the global.
        if (options.boot_hook) {
            if (auto hooked = (*options.boot_hook)(c, *global, options.context_cache); !hooked)
                return base::err::fail("register global API failed: " + hooked.error().display_chain());
        }
        // Unlike the other boot steps, a failure here is logged and the boot goes on.
        if (options.await_guard) {
            JS::RootedObject g(c, *global);
            if (auto guarded = install_await_guard(c, g, options.await_guard); !guarded)
                base::log::event(base::log::Level::Warn, log_target,
                                 fmt::format("install await guard failed; 漏 await 探测缺失，渲染不受影响: {}",
                                             guarded.error().message()),
                                 {{"slot_tag", options.slot_tag}});
        }
        // Has to be set before the boot module is instantiated, since instantiating resolves its
        // import through this hook.
        JS::SetModuleResolveHook(JS_GetRuntime(c), &Impl::resolve_hook);

        const std::string boot_name = "vantle-render-evaluate-" + options.slot_tag;
        // Linking fails if the render script lacks any of the three exports, so a wrong script is
        // caught at boot. The call proves that ping runs; a promise it returned would not be
        // awaited.
        const std::string boot_source = "import { renderPage, renderDcard, ping } from 'vantle-render';\nping()";
        // Kept out of the shared cache: the name carries the slot tag, so other slots would have
        // no use for the entry.
        JS::RootedObject boot(c, compile_module(boot_source, boot_name, false));
        if (!boot) return base::err::fail(tpls::vexa::wrapper_quickjs_error(c, tpls::js::uncaught_description));
        JS::RootedValue evaluation(c);
        if (!JS::ModuleInstantiate(c, boot) || !JS::ModuleEvaluate(c, boot, &evaluation))
            return base::err::fail(tpls::vexa::wrapper_quickjs_error(c, tpls::js::uncaught_description));
        // Module evaluation hands back a promise. Waiting for it lets modules with top-level await
        // finish, and turns an error thrown while loading into a failed boot.
        if (evaluation.isObject()) {
            JS::RootedObject promise(c, &evaluation.toObject());
            if (auto settled = settle(promise); !settled) return std::unexpected(settled.error());
        }
        // The exports as the boot module imported them, read from its environment: the render
        // module's namespace object costs more than the rest of the boot for a script with
        // hundreds of exports.
        JS::RootedObject imported(c, JS::GetModuleEnvironment(c, boot));
        // Copying the functions to a plain object gives later calls one small object to pass to
        // wrappers and to look exports up on.
        JS::RootedObject picked(c, JS_NewPlainObject(c));
        if (!imported || !picked) return base::err::fail(tpls::js::take_exception_summary(c));
        for (const char* name : {"renderPage", "renderDcard", "ping"}) {
            JS::RootedValue value(c);
            if (!JS_GetProperty(c, imported, name, &value) ||
                !JS_DefineProperty(c, picked, name, value, JSPROP_ENUMERATE))
                return base::err::fail(tpls::js::take_exception_summary(c));
        }
        exports.emplace(c, picked);
        return {};
    }

    // `shared`: through the module cache, when the slot has one.
    JSObject* compile_module(std::string_view source, const std::string& name, bool shared) {
        JSContext* c = cx();
        JS::CompileOptions compile(c);
        compile.setFileAndLine(name.c_str(), 1);
        JS::RootedObject module(c);
        if (shared && options.module_cache) {
            const auto compiled = options.module_cache->get_or_compile(c, name, source, compile);
            // The engine's exception is still pending here; the caller turns it into the error
            // text.
            if (!compiled.stencil) return nullptr;
            module = JS::InstantiateModuleStencil(c, JS::InstantiateOptions(compile), compiled.stencil);
        } else {
            JS::SourceText<mozilla::Utf8Unit> text;
            if (!text.init(c, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return nullptr;
            module = JS::CompileModule(c, compile, text);
        }
        if (!module) return nullptr;
        JS::RootedString private_name(c, JS_NewStringCopyN(c, name.data(), name.size()));
        if (!private_name) return nullptr;
        // The engine passes this value back as `referencing` when the module imports something,
        // and that is how relative specifiers find their folder.
        JS::SetModulePrivate(module, JS::StringValue(private_name));
        return module;
    }

    // Called by the engine for each import request. It maps the specifier to a key, returns the
    // module already known under that key, or else reads and compiles it. Returning null requires
    // a pending exception, so each failure reports one or leaves the compiler's in place.
    static JSObject* resolve_hook(JSContext* c, JS::HandleValue referencing, JS::HandleObject request) {
        Impl& self = of(c);
        JS::RootedValue specifier_value(c, JS::StringValue(JS::GetModuleRequestSpecifier(c, request)));
        const std::string specifier = utf8_of(c, specifier_value);
        std::string key;
        std::string source;
        if (specifier == render_module) {
            key = render_module;
            source = self.options.script_source;
        } else {
            auto path = self.module_path(specifier, referencing.isString() ? utf8_of(c, referencing) : std::string());
            if (!path) {
                JS_ReportErrorUTF8(c, "%s", path.error().message().c_str());
                return nullptr;
            }
            key = *path;
        }
        // Looked up by canonical path, so "./a.js" and "./lib/../a.js" give one module. The check
        // comes before the file is read, so a file changed after its first import keeps its old
        // content in this slot.
        if (auto known = self.modules.find(key); known != self.modules.end()) return *known->second;
        if (key != render_module) {
            std::ifstream in(key, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // A file that can't be opened leaves `in` failed. An empty file only marks `text`, so
            // it loads as an empty module.
            if (!in) {
                JS_ReportErrorUTF8(c, "cannot read module %s", specifier.c_str());
                return nullptr;
            }
            source = text.str();
        }
        JS::RootedObject module(c, self.compile_module(source, key, true));
        if (!module) return nullptr;
        // Stored as soon as it is compiled, before its own imports are resolved; a cycle such as
        // a.js to b.js and back to a.js then ends at this entry.
        self.modules.emplace(key, std::make_unique<JS::PersistentRootedObject>(c, module));
        return module;
    }

    // The canonical file of an import: plain script files inside the theme folder only.
    base::Result<std::string> module_path(const std::string& specifier, const std::string& referencing) const {
        namespace fs = std::filesystem;
        // Without a theme folder, the render script's own name is the only import that works.
        if (options.theme_dir.empty()) return base::err::fail("module not found: " + specifier);
        // Bare names such as "util" and absolute paths are refused; an import has to start with
        // "./" or "../".
        if (specifier.empty() || fs::path(specifier).is_absolute() ||
            !(specifier.starts_with("./") || specifier.starts_with("../")))
            return base::err::fail("module not allowed: " + specifier);
        std::error_code ec;
        const fs::path root = fs::canonical(options.theme_dir, ec);
        if (ec) return base::err::fail("module not found: " + specifier);
        // The render script and the boot module have names rather than files, so their imports
        // start at the theme root. Other modules start at their own folder, taken from the
        // canonical path stored as their private value.
        const fs::path base =
            referencing.empty() || referencing == render_module || referencing.starts_with("vantle-render-evaluate-")
                ? root
                : fs::path(referencing).parent_path();
        // Canonicalising resolves links and ".." before the folder check, so a link inside the
        // theme that points elsewhere is judged by its target. It fails for a file that does not
        // exist.
        const fs::path file = fs::canonical(base / specifier, ec);
        if (ec || !fs::is_regular_file(file)) return base::err::fail("module not found: " + specifier);
        // With root /t and referencing file /t/a/b.js, "../c.js" becomes /t/c.js, relative "c.js",
        // and is accepted. "../../x.js" becomes /x.js, relative "../x.js", whose first component
        // is ".." and is refused.
        const auto rel = file.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") return base::err::fail("module not allowed: " + specifier);
        return file.string();
    }

    // ---- console -----------------------------------------------------------------------------

    bool install_console() {
        JSContext* c = cx();
        JS::RootedObject object(c, JS_NewPlainObject(c));
        if (!object) return false;
        const JSFunctionSpec methods[] = {
            JS_FN("debug", &Impl::console_debug, 0, 0),
            JS_FN("log", &Impl::console_log, 0, 0),
            JS_FN("warn", &Impl::console_warn, 0, 0),
            JS_FN("error", &Impl::console_error, 0, 0),
            JS_FS_END,
        };
        if (!JS_DefineFunctions(c, object, methods)) return false;
        // Rooted separately from the global property, because console_print compares `this` with
        // it even after a script has assigned something else to `console`.
        console.emplace(c, object);
        return JS_DefineProperty(c, *global, "console", object, 0);
    }

    static bool console_print(JSContext* c, unsigned argc, JS::Value* vp, base::log::Level level) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        Impl& self = of(c);
        // A method taken off the object, as in `const { log } = console; log(1)`, has no console
        // as `this` and throws.
        if (!args.thisv().isObject() || &args.thisv().toObject() != self.console->get()) {
            JS_ReportErrorUTF8(c, "console method called on an object that is not the console");
            return false;
        }
        std::string line;
        for (unsigned i = 0; i < args.length(); ++i) {
            if (i > 0) line += ", ";
            // False means an exception is pending; passing it on makes the logging call throw in
            // the script, and nothing is logged.
            if (!format_console_value(c, args[i], 0, line)) return false;
        }
        base::log::event(level, "console", line);
        args.rval().setUndefined();
        return true;
    }
    static bool console_debug(JSContext* c, unsigned argc, JS::Value* vp) {
        return console_print(c, argc, vp, base::log::Level::Debug);
    }
    static bool console_log(JSContext* c, unsigned argc, JS::Value* vp) {
        return console_print(c, argc, vp, base::log::Level::Info);
    }
    static bool console_warn(JSContext* c, unsigned argc, JS::Value* vp) {
        return console_print(c, argc, vp, base::log::Level::Warn);
    }
    static bool console_error(JSContext* c, unsigned argc, JS::Value* vp) {
        return console_print(c, argc, vp, base::log::Level::Error);
    }

    // ---- timers ------------------------------------------------------------------------------

    bool install_timers() {
        JSContext* c = cx();
        const JSFunctionSpec functions[] = {
            JS_FN("setTimeout", &Impl::set_timeout, 2, 0),     JS_FN("clearTimeout", &Impl::clear_timer, 1, 0),
            JS_FN("setInterval", &Impl::set_interval, 2, 0),   JS_FN("clearInterval", &Impl::clear_timer, 1, 0),
            JS_FN("setImmediate", &Impl::set_immediate, 1, 0), JS_FS_END,
        };
        JS::RootedObject g(c, *global);
        return JS_DefineFunctions(c, g, functions);
    }

    // Shared by setTimeout and setInterval. The script gets back an object holding the timer's id,
    // and the slot's map keeps the callback alive. The object does not own the timer: dropping it
    // cancels nothing.
    static bool add_timer(JSContext* c, unsigned argc, JS::Value* vp, bool repeat) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        if (args.length() < 1 || !args[0].isObject() || !JS::IsCallable(&args[0].toObject())) {
            JS_ReportErrorUTF8(c, "the callback must be a function");
            return false;
        }
        // The shortest delay, also used when none is given. 0, NaN and 4.9 all end up as 4 ms,
        // while 5.7 is cut to 5.
        std::chrono::milliseconds delay{4};
        if (args.length() >= 2) {
            if (!args[1].isNumber()) {
                JS_ReportErrorUTF8(c, "the delay must be a number");
                return false;
            }
            const double d = std::isnan(args[1].toNumber()) ? 0 : std::trunc(args[1].toNumber());
            // Truncation comes first, so -0.5 becomes zero and is accepted, while -1 throws.
            // Infinity is above the bound and throws too.
            if (d < 0 || d > 18446744073709551616.0) {
                JS_ReportErrorUTF8(c, "the delay is out of range");
                return false;
            }
            if (d >= 5)
                delay = std::chrono::milliseconds(d >= 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(d));
        }
        Impl& self = of(c);
        JS::RootedObject handle(c, JS_NewObject(c, &timeout_class));
        if (!handle) return false;
        const std::uint64_t id = self.next_timer++;
        // Slots hold script values, so the id is stored as a double, which is exact for integers
        // up to 2^53.
        JS_SetReservedSlot(handle, 0, JS::DoubleValue(static_cast<double>(id)));
        JS::RootedObject callback(c, &args[0].toObject());
        self.timers.emplace(
            id, Timer{std::make_unique<JS::PersistentRootedObject>(c, callback), delay, repeat, Clock::now() + delay});
        args.rval().setObject(*handle);
        return true;
    }
    static bool set_timeout(JSContext* c, unsigned argc, JS::Value* vp) { return add_timer(c, argc, vp, false); }
    static bool set_interval(JSContext* c, unsigned argc, JS::Value* vp) { return add_timer(c, argc, vp, true); }

    static bool clear_timer(JSContext* c, unsigned argc, JS::Value* vp) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        // The class check guarantees that reserved slot 0 exists and holds an id written by
        // add_timer. Plain numbers are refused, as are null and undefined.
        if (args.length() < 1 || !args[0].isObject() || JS::GetClass(&args[0].toObject()) != &timeout_class) {
            JS_ReportErrorUTF8(c, "the argument must be a Timeout");
            return false;
        }
        const auto id = static_cast<std::uint64_t>(JS::GetReservedSlot(&args[0].toObject(), 0).toNumber());
        // Clearing a timer that has already fired or been cleared finds no entry and does nothing.
        // An interval may clear itself this way from its own callback.
        of(c).timers.erase(id);
        args.rval().setUndefined();
        return true;
    }

    static bool set_immediate(JSContext* c, unsigned argc, JS::Value* vp) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        if (args.length() < 1 || !args[0].isObject() || !JS::IsCallable(&args[0].toObject())) {
            JS_ReportErrorUTF8(c, "the callback must be a function");
            return false;
        }
        JS::RootedObject callback(c, &args[0].toObject());
        // Goes to the engine's job queue rather than the timer map, so it runs ahead of timers
        // that are due. No handle is returned, so it can't be cancelled.
        of(c).engine->enqueue_job(callback);
        args.rval().setUndefined();
        return true;
    }

    // Runs the timers that are due; false when none was.
    bool run_due_timers() {
        JSContext* c = cx();
        bool ran = false;
        for (;;) {
            // The clock and the whole map are read again for each callback, because a callback may
            // take long and may add or clear timers.
            const auto now = Clock::now();
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->second.due <= now && (next == timers.end() || it->second.due < next->second.due)) next = it;
            if (next == timers.end()) return ran;
            ran = true;
            const std::uint64_t id = next->first;
            // Rooted again locally: the callback may clear its own timer, which destroys the
            // entry's root while the function is still running.
            JS::RootedObject callback(c, *next->second.callback);
            JS::RootedValue ignored(c);
            const bool ok = JS::Call(c, JS::UndefinedHandleValue, callback, JS::HandleValueArray::empty(), &ignored);
            // Searched for by id because the iterator from before the call is invalid if the
            // callback erased its timer.
            auto still = timers.find(id);
            if (!ok) {
                // A stop is left for the caller to see: the exception is not cleared and no
                // further timers run.
                if (engine->stop_reason() != tpls::js::StopReason::None) return ran;
                JS_ClearPendingException(c);
                base::log::error("timers", "Failed to call timeout/interval callback: {}",
                                 "the script engine raised an exception");
                // An interval whose callback throws is removed as well, so it does not fail again
                // on each period.
                if (still != timers.end()) timers.erase(still);
                continue;
            }
            if (still == timers.end()) continue;  // cleared by its own callback
            // The next run is counted from the end of the callback, so missed periods are not made
            // up. A 10 ms interval whose callback takes 30 ms starts again about 40 ms after its
            // last start.
            if (still->second.repeat)
                still->second.due = Clock::now() + still->second.delay;
            else
                timers.erase(still);
        }
    }

    std::optional<Clock::time_point> next_due() const {
        std::optional<Clock::time_point> next;
        for (const auto& [id, t] : timers)
            if (!next || t.due < *next) next = t.due;
        return next;
    }

    // Drives jobs and timers until the promise settles; its value, or the failure text.
    base::Result<JS::Value> settle(JS::HandleObject promise) {
        JSContext* c = cx();
        for (;;) {
            if (auto stopped = stop_text(*engine)) return base::err::fail(std::move(*stopped));
            switch (JS::GetPromiseState(promise)) {
                case JS::PromiseState::Fulfilled: return JS::GetPromiseResult(promise);
                case JS::PromiseState::Rejected: {
                    JS::RootedValue reason(c, JS::GetPromiseResult(promise));
                    // Made the pending exception so that the error text is built the same way as
                    // for a thrown error.
                    JS_SetPendingException(c, reason);
                    return base::err::fail(tpls::vexa::wrapper_quickjs_error(c, tpls::js::uncaught_description));
                }
                case JS::PromiseState::Pending: break;
            }
            if (engine->has_jobs()) {
                if (!engine->run_jobs()) {
                    if (engine->stop_reason() != tpls::js::StopReason::None)
                        return base::err::fail("the script was stopped");
                    // An exception from one job does not decide the result; the promise may still
                    // settle through another job.
                    JS_ClearPendingException(c);
                }
                continue;
            }
            if (run_host_done()) continue;
            if (run_due_timers()) continue;
            auto due = next_due();
            // With no jobs, timers or host work left, nothing could ever settle the promise, and
            // waiting would block the slot forever. `new Promise(() => {})` ends here.
            if (!due && host_promises.empty())
                return base::err::fail("the promise never settles: nothing is left to run");
            // Waiting for host work only: the CPU is free for other scripts meanwhile.
            if (!host_promises.empty())
                if (CpuGate* gate = current_cpu_gate()) gate->lend();
            {
                std::unique_lock lock(mutex);
                // Queued tasks are deliberately no reason to wake, because the current one has to
                // finish first. All parts are checked under the mutex, so a result or stop that
                // arrives just before the wait is not missed.
                const auto woken = [&] {
                    return stopping || engine->stop_reason() != tpls::js::StopReason::None || !host_done.empty();
                };
                if (due)
                    wake.wait_until(lock, *due, woken);
                else
                    wake.wait(lock, woken);
            }
            // Script must not run on a lent permit, so it is taken back before the next round.
            // When nothing was lent this returns at once.
            if (!take_cpu_back()) return base::err::fail("the script was stopped");
        }
    }

    // ---- host work -------------------------------------------------------------------------------

    void start_host_work(JS::HandleObject promise, HostWork work) {
        const std::uint64_t id = next_host_job++;
        // Registered before the work starts, so the result finds its promise. A non-empty map also
        // tells `settle` that something is still expected.
        host_promises.emplace(id, std::make_unique<JS::PersistentRootedObject>(cx(), promise));
        // Without a blocking pool the work runs right here, and the promise is settled before this
        // returns.
        if (!options.post_blocking) {
            finish_host_work(id, work());
            return;
        }
        // Only a weak handle goes along, so unfinished work does not keep a destroyed slot alive.
        options.post_blocking([self = weak_from_this(), id, work = std::move(work)] {
            const RenderThreadMark mark;
            base::Result<base::json::Value> result = base::err::fail("host work did not run");
            try {
                result = work();
            } catch (const std::exception& e) {
                // An exception becomes an ordinary failed result; otherwise the promise would wait
                // for an answer that never comes.
                result = base::err::fail(std::string("failed to join blocking task: ") + e.what());
            }
            auto impl = self.lock();
            // The slot is gone and so is its promise; the result is dropped.
            if (!impl) return;
            {
                std::lock_guard lock(impl->mutex);
                impl->host_done.emplace_back(id, std::move(result));
            }
            impl->wake.notify_all();
        });
    }

    // Settles the promises whose host work is back; false when none was.
    bool run_host_done() {
        std::deque<std::pair<std::uint64_t, base::Result<base::json::Value>>> ready;
        {
            std::lock_guard lock(mutex);
            // Taken out in one swap so that the mutex is free while results are converted and
            // promises settled, and pool threads can deliver more meanwhile.
            ready.swap(host_done);
        }
        for (auto& [id, result] : ready) finish_host_work(id, std::move(result));
        return !ready.empty();
    }

    void finish_host_work(std::uint64_t id, base::Result<base::json::Value> result) {
        auto found = host_promises.find(id);
        if (found == host_promises.end()) return;
        JSContext* c = cx();
        JS::RootedObject promise(c, *found->second);
        // Removed before settling, with `promise` as its root from here on. When the map is empty,
        // `settle` knows that no host work is outstanding.
        host_promises.erase(found);
        JS::RootedValue value(c);
        if (result) {
            // A value that can't be converted turns a success into a rejection, so the script
            // still gets an answer.
            if (auto converted = tpls::vexa::JsVal::to_js(c, *result, &value); !converted)
                result = std::unexpected(converted.error());
        }
        if (!result) {
            // Reporting and then fetching the exception is how a real Error object with a stack is
            // made for the rejection. A failure "no such file" reaches the script as "IO Error: no
            // such file".
            JS_ReportErrorUTF8(c, "IO Error: %s", result.error().message().c_str());
            if (!JS_GetPendingException(c, &value)) value.setUndefined();
            JS_ClearPendingException(c);
        }
        // Settling only queues the promise's reactions as jobs; the awaiting script continues when
        // jobs are next run.
        const bool settled = result ? JS::ResolvePromise(c, promise, value) : JS::RejectPromise(c, promise, value);
        if (!settled) fmt::print("promise handle function returned error:{}\n", tpls::js::take_exception_summary(c));
    }

    // After a wait that lent the render body's CPU permit: waits for a permit again, which the
    // task's cancellation or time-out can still stop (false then).
    bool take_cpu_back() {
        CpuGate* gate = current_cpu_gate();
        // Nothing was lent, or this thread has no gate, so there is nothing to wait for.
        if (!gate || !gate->lent()) return true;
        auto withdraw =
            gate->semaphore().enqueue(1, [self = weak_from_this()](base::Result<base::async::Permit> permit) {
                auto impl = self.lock();
                if (!impl) return;
                {
                    std::lock_guard lock(impl->mutex);
                    impl->cpu_granted.emplace(std::move(permit));
                }
                impl->wake.notify_all();
            });
        std::optional<base::Result<base::async::Permit>> granted;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock,
                      [&] { return cpu_granted || stopping || engine->stop_reason() != tpls::js::StopReason::None; });
            // Emptied as it is read, so that the next wait can't mistake this grant for its own.
            granted = std::exchange(cpu_granted, std::nullopt);
        }
        if (!granted) {
            // Leaves the semaphore's queue, as this task no longer wants a permit.
            withdraw();
            return false;
        }
        if (*granted) {
            gate->restore(std::move(**granted));
        } else {
            base::log::event(base::log::Level::Warn, log_target,
                             "cpu permit semaphore closed while re-acquiring after await");
            // A closed semaphore grants nothing more. The gate is marked as restored without a
            // permit, and the render goes on instead of failing.
            gate->restore(std::nullopt);
        }
        return true;
    }

    // ---- render tasks ---------------------------------------------------------------------------

    // The task body: page data, the wrapper call of the export, the answer.
    SlotTaskEnd render_task(SlotTask& run) {
        TaskMeta& task = run.task;
        const bool dcard = task.name.starts_with("dcard:");
        const auto fail = [](std::string message) -> SlotTaskEnd {
            return std::optional<TaskOutcome>(
                std::unexpected(JsRenderFailure{JsRenderErrorCode::RenderError, std::move(message)}));
        };
        std::string request_id;
        if (dcard) {
            // A dcard is rendered against the data of an earlier page render, which that render
            // stored under its request id. Without the id or its cache entry there is no context,
            // and the task fails before any script runs.
            auto id = task.data.find("__request_id");
            if (id == task.data.end() || !id->second.is_string()) return fail("dcard render missing __request_id");
            auto cached = run.context_cache ? run.context_cache->get(id->second.as_string()) : std::nullopt;
            if (!cached || !*cached) return fail("dcard render missing request context: " + id->second.as_string());
            task.data.insert_or_assign("page_context", base::json::Value(**cached));
        } else {
            request_id = base::utils::qiro_nanoid();
            // The id goes into the page's data, where the script can read it, and is also the key
            // under which that data is cached below.
            task.data.insert_or_assign("request_id", base::json::Value(request_id));
        }
        base::json::Value data(std::move(task.data));
        // Serialised before the object is moved into the cache, which leaves `data` without its
        // content.
        std::string data_json = data.dump();
        if (!dcard && run.context_cache)
            run.context_cache->insert(request_id,
                                      std::make_shared<const base::json::Object>(std::move(data.as_object())));

        const std::string_view export_name = dcard ? "renderDcard" : "renderPage";
        // Strips the prefix: "dcard:price" calls renderDcard with the name "price", while "home"
        // calls renderPage with "home".
        const std::string name = dcard ? task.name.substr(6) : task.name;
        // Dumping the name as JSON adds quotes and escapes, so quotes or line breaks in it stay
        // part of a string literal in the generated source.
        const std::string wrapper = render_wrapper_source(export_name, base::json::Value(name).dump(), data_json);
        data_json.clear();
        auto outcome = call_wrapper(wrapper);
        // A stopped task was given up by its caller, or answered by the time-out.
        if (engine->stop_reason() != tpls::js::StopReason::None) return std::optional<TaskOutcome>();
        return std::optional<TaskOutcome>(std::move(outcome));
    }

    // Runs the wrapper on the render module's exports; the outcome its wire gives.
    TaskOutcome call_wrapper(const std::string& wrapper) {
        JSContext* c = cx();
        const auto engine_failure = [&]() -> TaskOutcome {
            // Checked first, because a stopped script may leave no useful exception to describe.
            if (auto stopped = stop_text(*engine))
                return std::unexpected(JsRenderFailure{JsRenderErrorCode::RenderError, std::move(*stopped)});
            return std::unexpected(
                classify_js_render_failure(tpls::vexa::wrapper_quickjs_error(c, tpls::js::uncaught_description), true));
        };
        JS::RootedValue fn(c);
        // The wrapper's completion value is a function; it is called next with the exports object
        // as its one argument.
        if (!tpls::js::evaluate_strict_script(c, wrapper, "eval_script", &fn)) return engine_failure();
        JS::RootedValue module(c, JS::ObjectValue(**exports));
        JS::RootedValue result(c);
        if (!JS::Call(c, JS::UndefinedHandleValue, fn, JS::HandleValueArray(module), &result)) return engine_failure();
        // Both kinds of answer are accepted: a promise is driven until it settles, and any other
        // value is used as it is.
        if (result.isObject()) {
            JS::RootedObject promise(c, &result.toObject());
            if (JS::IsPromiseObject(promise)) {
                auto settled = settle(promise);
                if (!settled) {
                    // A stop during the wait is reported through the common path; other failures
                    // are classified by their text.
                    if (engine->stop_reason() != tpls::js::StopReason::None) return engine_failure();
                    return std::unexpected(classify_js_render_failure(settled.error().message(), true));
                }
                result = *settled;
            }
        }
        auto json = tpls::vexa::JsVal::from_js(c, result);
        if (!json)
            return std::unexpected(JsRenderFailure{JsRenderErrorCode::RenderError,
                                                   "js-render wire decode failed: " + json.error().display_chain()});
        auto wire = decode_js_render_wire(json->json());
        if (!wire) return std::unexpected(std::move(wire.error()));
        return wire_to_task_result(*wire);
    }

    // ---- the thread ----------------------------------------------------------------------------

    void serve(std::promise<base::Result<void>>& booted) {
        const RenderThreadMark mark;
        auto result = boot_on_thread();
        const bool ok = result.has_value();
        // The caller in `boot` is waiting for this and its promise goes out of scope soon after,
        // so `booted` must not be touched from here on.
        booted.set_value(std::move(result));
        if (ok) {
            JSAutoRealm realm(cx(), *global);
            loop();
        }
        // Roots have to go before the engine they belong to. A blocking job may briefly hold the
        // last handle to this object on a pool thread, so nothing of the engine may be left for
        // the destructor to release there.
        timers.clear();
        host_promises.clear();
        exports.reset();
        modules.clear();
        console.reset();
        global.reset();
        // Jobs still queued refer to script functions and must not outlive the context. The engine
        // is null if creating it failed.
        if (engine) engine->drop_jobs();
        // Other threads use the engine pointer only under this mutex and after testing
        // `engine_gone`, so none of them can interrupt an engine that is being destroyed.
        std::lock_guard lock(mutex);
        engine_gone = true;
        engine.reset();
    }

    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping) return;
            if (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                // Tasks run without the lock, so callers can queue more, deliver host results or
                // interrupt while a script is running.
                lock.unlock();
                task();
                lock.lock();
                continue;
            }
            // Released because run_host_done locks the same mutex, which is not recursive, and
            // because the calls below may run script. Timers and promises left by earlier tasks
            // are served here.
            lock.unlock();
            if (engine->has_jobs() && !engine->run_jobs()) JS_ClearPendingException(cx());
            run_host_done();
            run_due_timers();
            auto due = next_due();
            lock.lock();
            // Anything that arrived while the lock was released has already sent its notification,
            // so it must be looked for before sleeping.
            if (stopping || !tasks.empty() || !host_done.empty()) continue;
            if (due)
                wake.wait_until(lock, *due);
            else
                wake.wait(lock);
        }
    }

    // Returns without waiting. One wake-up is enough, since only the slot's own thread waits on
    // `wake`.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Runs `f` on the slot's thread and waits for its answer; an exception thrown by `f` is
    // rethrown here. Calling it from the slot's own thread would deadlock, because the queued
    // closure could not start until the caller returned.
    template <class F>
    auto run(F&& f) -> decltype(f()) {
        using R = decltype(f());
        std::packaged_task<R()> task(std::forward<F>(f));
        auto answer = task.get_future();
        {
            std::lock_guard lock(mutex);
            // A packaged_task can't be copied, which std::function demands, so only a reference is
            // queued. The caller stays in `get` until the task has run.
            tasks.push_back([&task] { task(); });
        }
        wake.notify_one();
        return answer.get();
    }
};

// Returns only once the render script is loaded and its ping has been called, or with the reason
// why that failed.
base::Result<std::unique_ptr<VmSlot>> VmSlot::boot(SlotOptions options) {
    const std::string tag = options.slot_tag;
    auto impl = std::make_shared<Impl>(std::move(options));
    std::promise<base::Result<void>> booted;
    auto outcome = booted.get_future();
    // A raw pointer suffices for the thread, since it is joined before the last owning handle is
    // given up, here on failure and in the destructor otherwise.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, &booted] { raw->serve(booted); });
    auto result = outcome.get();
    if (!result) {
        // A failed boot ends the thread by itself. It must still be joined, because destroying a
        // joinable std::thread terminates the process.
        impl->thread.join();
        base::log::event(base::log::Level::Error, log_target,
                         fmt::format("js render ctx init failed: {}", result.error().display_chain()),
                         {{"slot_tag", tag}});
        return std::unexpected(result.error().context("js render ctx init failed"));
    }
    return std::unique_ptr<VmSlot>(new VmSlot(std::move(impl)));
}

VmSlot::VmSlot(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Waits for the thread to end. It must not run on that thread, for instance from inside a task's
// `done`, as a thread can't join itself.
VmSlot::~VmSlot() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // Ends a script that is running now; `stopping` alone would only be seen after it
        // returned.
        if (!impl_->engine_gone) impl_->engine->interrupt(tpls::js::StopReason::Shutdown);
    }
    impl_->wake.notify_all();
    impl_->thread.join();
}

const std::string& VmSlot::tag() const { return impl_->options.slot_tag; }

// May be called from any thread. The flag is set first so that new tasks are refused, then the
// running script is stopped, and the wake-up reaches a script waiting for a timer, host work or a
// CPU permit.
void VmSlot::interrupt() {
    impl_->spoiled = true;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->engine_gone) impl_->engine->interrupt(tpls::js::StopReason::Cancelled);
    }
    impl_->wake.notify_all();
}

// Queues a render and returns. `done` normally runs on the slot's thread, so it should be short
// and must not wait for this slot. If the slot was already interrupted, it runs at once on the
// caller's thread.
void VmSlot::start_task(SlotTask task, std::function<void(SlotTaskEnd)> done) {
    if (impl_->spoiled) {
        done(base::err::fail("the render VM was stopped"));
        return;
    }
    Impl* s = impl_.get();
    // The task sits in a shared_ptr because std::function needs a copyable closure, and so that it
    // can be released early below.
    impl_->post([s, task = std::make_shared<SlotTask>(std::move(task)), done = std::move(done)]() mutable {
        SlotTaskEnd outcome;
        {
            // Holds a raw pointer to the task's gate, so its block has to close before the task is
            // reset.
            RenderScope scope(task->token, task->gate.get());
            outcome = s->render_task(*task);
        }
        task.reset();  // the CPU permit goes back before `done` runs
        done(std::move(outcome));
    });
}

// The blocking form of start_task. Like `run`, it would deadlock if called on the slot's own
// thread.
SlotTaskEnd VmSlot::run_task(SlotTask task) {
    std::promise<SlotTaskEnd> finished;
    auto outcome = finished.get_future();
    start_task(std::move(task), [&finished](SlotTaskEnd r) { finished.set_value(std::move(r)); });
    return outcome.get();
}

// Calls one of the exports picked at boot with a single JSON argument and returns its answer as
// JSON, waiting for it if it is a promise. Other exports of the script are not on that object and
// are reported as missing.
base::Result<base::json::Value> VmSlot::call_export(std::string_view name, const base::json::Value& argument) {
    if (impl_->spoiled) return base::err::fail("the render VM was stopped");
    return impl_->run([&]() -> base::Result<base::json::Value> {
        Impl& s = *impl_;
        JSContext* c = s.cx();
        JS::RootedObject exports(c, *s.exports);
        JS::RootedValue fn(c);
        const std::string key(name);
        // The lookup itself may throw, so a pending exception is cleared before the plain "no
        // function" error is returned.
        if (!JS_GetProperty(c, exports, key.c_str(), &fn) || !fn.isObject() || !JS::IsCallable(&fn.toObject())) {
            JS_ClearPendingException(c);
            return base::err::fail("the render script exports no function " + key);
        }
        JS::RootedValue arg(c);
        if (auto converted = tpls::vexa::JsVal::to_js(c, argument, &arg); !converted)
            return std::unexpected(
                base::Error(tpls::vexa::wrapper_quickjs_error(c, "IO Error: " + converted.error().message())));
        JS::RootedValue result(c);
        if (!JS::Call(c, JS::UndefinedHandleValue, fn, JS::HandleValueArray(arg), &result)) {
            // A stop or a met heap cap gets its own text instead of the exception's.
            if (auto stopped = stop_text(*s.engine)) return base::err::fail(std::move(*stopped));
            return base::err::fail(tpls::vexa::wrapper_quickjs_error(c, tpls::js::uncaught_description));
        }
        // Null when the result is not an object; a primitive then skips the wait and is converted
        // directly.
        JS::RootedObject promise(c, result.isObject() ? &result.toObject() : nullptr);
        if (promise && JS::IsPromiseObject(promise)) {
            auto settled = s.settle(promise);
            if (!settled) return std::unexpected(settled.error());
            result = *settled;
        }
        auto json = tpls::vexa::JsVal::from_js(c, result,
                                               tpls::js::ToJsonOptions{.undefined = tpls::js::UndefinedRule::LeaveOut});
        if (!json)
            return std::unexpected(
                base::Error(tpls::vexa::wrapper_quickjs_error(c, "IO Error: " + json.error().message())));
        return std::move(*json).json();
    });
}

// For native functions that hand a promise to script and do the work elsewhere. It must be called
// on the slot's thread, with a context whose owner is a slot.
void settle_with_host_work(JSContext* cx, JS::HandleObject promise, HostWork work) {
    VmSlot::Impl::of(cx).start_host_work(promise, std::move(work));
}

// Runs a source text as a strict script in the slot's global and returns its completion value: "1
// + 2" gives 3. Unlike call_export, it does not wait if that value is a promise.
base::Result<base::json::Value> VmSlot::evaluate(std::string_view source) {
    if (impl_->spoiled) return base::err::fail("the render VM was stopped");
    return impl_->run([&]() -> base::Result<base::json::Value> {
        JSContext* c = impl_->cx();
        JS::RootedValue completion(c);
        if (!tpls::js::evaluate_strict_script(c, source, "eval_script", &completion)) {
            if (auto stopped = stop_text(*impl_->engine)) return base::err::fail(std::move(*stopped));
            return base::err::fail(tpls::vexa::wrapper_quickjs_error(c, tpls::js::uncaught_description));
        }
        auto json = tpls::vexa::JsVal::from_js(c, completion,
                                               tpls::js::ToJsonOptions{.undefined = tpls::js::UndefinedRule::LeaveOut});
        if (!json)
            return std::unexpected(
                base::Error(tpls::vexa::wrapper_quickjs_error(c, "IO Error: " + json.error().message())));
        return std::move(*json).json();
    });
}

}  // namespace vantle_publish_core::js_render

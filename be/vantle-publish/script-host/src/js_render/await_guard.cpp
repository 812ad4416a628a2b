/*
 * Detects places where a theme script uses the promise of a `vantle` method as if it were the
 * finished value. `install_await_guard` first defines a native reporter on the global and then
 * runs a prelude that swaps four methods for wrappers whose promises are proxies. A suspicious
 * property read on such a proxy calls the reporter, which passes the method and property names to
 * `AwaitGuardStats::record`. `vantle` must already be on the global, since the prelude otherwise
 * returns without wrapping anything.
 */
#include "await_guard.hpp"

#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <jsfriendapi.h>

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "tpls/js/engine.hpp"
#include "vantle_publish_core/js_render/log_target.hpp"

namespace vantle_publish_core::js_render {

namespace {

// The proxy lets `then`, `catch` and `finally` through, so `await` works without a report.
// Functions are bound to the real promise because promise methods reject a proxy as their
// receiver. `seen` belongs to one returned promise: reading `.title` twice on it reports once,
// while the promise of a second call reports again. A template literal around the promise looks up
// `Symbol.toPrimitive` and is reported under "Symbol(Symbol.toPrimitive)"; `Symbol.toStringTag` is
// exempt. Errors from the reporter are swallowed, so the guard does not break the read.
constexpr std::string_view prelude = R"JS((function () {
  "use strict";
  const ASYNC_API = ["post_detail", "nav_indicator", "nav_path", "nav_tree"];
  const ALLOWED = { then: 1, catch: 1, finally: 1, constructor: 1, name: 1, length: 1, prototype: 1 };
  const api = globalThis.vantle;
  if (!api) return;
  const report = globalThis.__vantleReportMissedAwait;
  if (typeof report !== "function") return;
  for (const name of ASYNC_API) {
    const original = api[name];
    if (typeof original !== "function") continue;
    const wrapper = function (...args) {
      const result = original.apply(this, args);
      if (!result || typeof result.then !== "function") return result;
      const seen = Object.create(null);
      const once = (prop) => {
        if (seen[prop]) return;
        seen[prop] = true;
        try { report(name, prop); } catch (e) {}
      };
      return new Proxy(result, {
        get(target, prop) {
          if (typeof prop === "string") {
            if (!ALLOWED[prop]) once(prop);
          } else if (prop !== Symbol.toStringTag) {
            once(String(prop));
          }
          const value = Reflect.get(target, prop, target);
          return typeof value === "function" ? value.bind(target) : value;
        },
      });
    };
    try {
      Object.defineProperty(api, name, { value: wrapper, writable: true, enumerable: false, configurable: true });
    } catch (e) {
      try { console.warn("vantle await guard skipped: " + name); } catch (e2) {}
    }
  }
})())JS";

// Gives an empty string when conversion fails and leaves the exception pending, so the caller has
// to check for one.
std::string text_arg(JSContext* cx, JS::HandleValue v) {
    JS::RootedString s(cx, JS::ToString(cx, v));
    if (!s) return {};
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return chars ? std::string(chars.get()) : std::string();
}

bool report_missed_await(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    const std::string api = text_arg(cx, args.get(0));
    const std::string prop = text_arg(cx, args.get(1));
    if (JS_IsExceptionPending(cx)) return false;
    // Slot 0 holds the raw pointer stored by `install_await_guard`; it owns nothing.
    auto* stats = static_cast<AwaitGuardStats*>(js::GetFunctionNativeReserved(&args.callee(), 0).toPrivate());
    stats->record(api, prop);
    args.rval().setUndefined();
    return true;
}

}  // namespace

// The total also counts repeats. A first ("post_detail", "title") stores the key
// "post_detail.title" and warns with total 1; the same pair again logs at debug level with total
// 2. The lock covers only the set, so logging does not hold up other slots.
void AwaitGuardStats::record(std::string_view api, std::string_view prop) {
    const std::uint64_t total = ++total_;
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        fresh = keys_.insert(fmt::format("{}.{}", api, prop)).second;
    }
    if (fresh) {
        base::log::event(
            base::log::Level::Warn, log_target,
            fmt::format("vantle.{}() 恒返回 Promise，但此处把它当普通值使用（读 .{} 得 undefined）。极可能漏了 "
                        "`await`，模板会因此渲染为空 —— 请改为 `await vantle.{}(...)`",
                        api, prop, api),
            {{"api", api}, {"prop", prop}, {"total", total}});
    } else {
        base::log::event(base::log::Level::Debug, log_target, "vantle missed await (repeat)",
                         {{"api", api}, {"prop", prop}, {"total", total}});
    }
}

base::Result<void> install_await_guard(JSContext* cx, JS::HandleObject global, std::shared_ptr<AwaitGuardStats> stats) {
    // The function keeps the statistics in a reserved slot; the slot's owner keeps them alive.
    JSFunction* fn = js::NewFunctionWithReserved(cx, &report_missed_await, 2, 0, "__vantleReportMissedAwait");
    if (!fn)
        return base::err::fail("register __vantleReportMissedAwait failed: " + tpls::js::take_exception_summary(cx));
    JS::RootedObject reporter(cx, JS_GetFunctionObject(fn));
    // This must come before the prelude runs, because a report reads the pointer without a null
    // check.
    js::SetFunctionNativeReserved(reporter, 0, JS::PrivateValue(stats.get()));
    if (!JS_DefineProperty(cx, global, "__vantleReportMissedAwait", reporter, 0))
        return base::err::fail("register __vantleReportMissedAwait failed: " + tpls::js::take_exception_summary(cx));
    JS::RootedValue ignored(cx);
    // The prelude looks the reporter up by its global name and gives up quietly if it is not a
    // function, hence the definition above comes first.
    if (!tpls::js::evaluate_strict_script(cx, prelude, "eval_script", &ignored))
        return base::err::fail("install await guard failed: " + tpls::js::take_exception_summary(cx));
    return {};
}

}  // namespace vantle_publish_core::js_render

#pragma once
// Installs the missed-await guard in a slot's global: the reporter function and the prelude that
// wraps the promise-returning methods of `vantle`.

#include <jsapi.h>

#include <memory>

#include "base/err/error.hpp"
#include "vantle_publish_core/js_render/await_guard.hpp"

namespace vantle_publish_core::js_render {

// Needs the global's realm entered. Errors: "register __vantleReportMissedAwait failed: {}",
// "install await guard failed: {}".
base::Result<void> install_await_guard(JSContext* cx, JS::HandleObject global, std::shared_ptr<AwaitGuardStats> stats);

}  // namespace vantle_publish_core::js_render

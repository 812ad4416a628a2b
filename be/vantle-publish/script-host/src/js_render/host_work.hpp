#pragma once
// Host work that a script waits for through a promise: it runs off the VM's thread and settles
// the promise on it.

#include <jsapi.h>

#include <functional>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace vantle_publish_core::js_render {

using HostWork = std::function<base::Result<base::json::Value>()>;

// Runs `work` on the blocking pool of the VM's worker (at once, on the VM's thread, for a VM
// without one) and settles `promise` on the VM's thread with its value; a failure rejects it
// with an Error whose message is "IO Error: " and the failure's message. While a render body
// waits for nothing but such work, its CPU permit is lent; it takes one again before the
// script goes on. A VM stopped meanwhile never settles the promise.
void settle_with_host_work(JSContext* cx, JS::HandleObject promise, HostWork work);

}  // namespace vantle_publish_core::js_render

#pragma once
// What the body of a render task runs under on its slot's thread: the task's cancellation token
// and its CPU gate. The script host opens the scope around each body; `current_render_cancel` and
// `current_cpu_gate` read it.

#include <optional>

#include "base/async/cancel_token.hpp"
#include "vantle_publish_core/js_render/cpu_gate.hpp"

namespace vantle_publish_core::js_render {

class RenderScope {
public:
    RenderScope(base::async::CancelToken token, CpuGate* gate);
    ~RenderScope();
    RenderScope(const RenderScope&) = delete;
    RenderScope& operator=(const RenderScope&) = delete;

    // The scope of the body running on the calling thread, if any.
    static const RenderScope* current();

    base::async::CancelToken token;
    CpuGate* gate;

private:
    const RenderScope* previous_;
};

}  // namespace vantle_publish_core::js_render

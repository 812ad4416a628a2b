/*
 * Tracks the render running on each thread and the gate through which its CPU permit can be given
 * up and taken back.
 */
#include "vantle_publish_core/js_render/render_scope.hpp"

namespace vantle_publish_core::js_render {

namespace {
thread_local const RenderScope* current_scope = nullptr;
}

// Scopes form a per-thread stack linked through previous_, so they must be destroyed in reverse
// order on the same thread.
RenderScope::RenderScope(base::async::CancelToken t, CpuGate* g)
    : token(std::move(t)), gate(g), previous_(current_scope) {
    current_scope = this;
}

RenderScope::~RenderScope() { current_scope = previous_; }

const RenderScope* RenderScope::current() { return current_scope; }

// Without a permit nothing changes, so a second call is harmless.
void CpuGate::lend() {
    std::lock_guard lock(mutex_);
    if (!permit_) return;
    permit_.reset();
    lent_ = true;
}

bool CpuGate::lent() const {
    std::lock_guard lock(mutex_);
    return lent_;
}

// An empty permit also ends the lending; holds() is then false.
void CpuGate::restore(std::optional<base::async::Permit> permit) {
    std::lock_guard lock(mutex_);
    permit_ = std::move(permit);
    lent_ = false;
}

bool CpuGate::holds() const {
    std::lock_guard lock(mutex_);
    return permit_.has_value();
}

CpuGate* current_cpu_gate() {
    const auto* scope = RenderScope::current();
    return scope ? scope->gate : nullptr;
}

}  // namespace vantle_publish_core::js_render

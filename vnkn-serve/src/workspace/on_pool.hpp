#pragma once
// A blocking step of a workspace operation, run on the runtime's blocking pool.

#include <type_traits>
#include <utility>

#include "base/async/runtime.hpp"

namespace vnkn_serve::workspace {

// The step's own result. The pool only fails when the runtime stops, and the process is then
// ending.
template <class F>
base::async::Task<std::invoke_result_t<F>> on_pool(base::async::Runtime& io, F fn) {
    auto done = co_await io.spawn_blocking(std::move(fn));
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>) co_return std::move(*done);
}

}  // namespace vnkn_serve::workspace

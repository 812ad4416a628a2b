#pragma once
<<<<<<< HEAD
// A blocking step of an async operation of the workspace or preview control, run on the runtime's
// blocking pool.
=======
// A blocking step of a workspace operation, run on the runtime's blocking pool.
>>>>>>> main

#include <type_traits>
#include <utility>

#include "base/async/runtime.hpp"

namespace vnkn_serve::workspace {

<<<<<<< HEAD
// `fn`'s result, computed on `io`'s blocking pool. The pool only fails when the runtime stops, and
// the process is then ending.
=======
// The step's own result. The pool only fails when the runtime stops, and the process is then
// ending.
>>>>>>> main
template <class F>
base::async::Task<std::invoke_result_t<F>> on_pool(base::async::Runtime& io, F fn) {
    auto done = co_await io.spawn_blocking(std::move(fn));
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>) co_return std::move(*done);
}

}  // namespace vnkn_serve::workspace

#pragma once
// Blocking file work of the reload and preparation steps, run on the runtime's blocking pool.

#include <type_traits>
#include <utility>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"

namespace vantle_publish::serve {

// `work` (returning a `base::Result`) run on the blocking pool; its result, or the pool's failure.
template <class Work>
base::async::Task<std::invoke_result_t<Work>> on_pool(base::async::Runtime& io, Work work) {
    auto outcome = co_await io.spawn_blocking(std::move(work));
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    co_return std::move(*outcome);
}

}  // namespace vantle_publish::serve

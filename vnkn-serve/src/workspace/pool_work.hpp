#pragma once
// Work of a workspace operation run on the blocking pool from the operation's coroutine.

#include <fmt/format.h>

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/async/runtime.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace {

template <class R>
struct PoolResult {
    using type = R;
};
template <class T>
struct PoolResult<WorkspaceResult<T>> {
    using type = T;
};

// What `work` returns (a `WorkspaceResult` answered as it is), or `code` with "spawn_blocking
// failed: {}" when the work does not complete.
template <class F>
base::async::Task<WorkspaceResult<typename PoolResult<std::invoke_result_t<F>>::type>> on_blocking_pool(
    base::async::Runtime& io, std::string_view code, F work) {
    auto done = co_await io.spawn_blocking(std::move(work));
    if (!done) {
        co_return std::unexpected(
            WorkspaceError{std::string(code), fmt::format("spawn_blocking failed: {}", done.error().display_chain())});
    }
    co_return std::move(*done);
}

}  // namespace vnkn_serve::workspace

#pragma once
// A blocking step of a workspace operation, run on the runtime's blocking pool.

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/async/runtime.hpp"
#include "envelopes/workspace_error.hpp"

namespace vnkn_serve::workspace {

// The step's own result. The pool only fails when the runtime stops, and the process is then
// ending.
template <class F>
base::async::Task<std::invoke_result_t<F>> on_pool(base::async::Runtime& io, F fn) {
    auto done = co_await io.spawn_blocking(std::move(fn));
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>) co_return std::move(*done);
}

template <class R>
struct PoolAnswer {
    using type = R;
};
template <class T>
struct PoolAnswer<std::expected<T, WorkspaceError>> {
    using type = T;
};

// A step whose failure to complete is the operation's answer: what `fn` returns (an expected
// with a `WorkspaceError` answered as it is), or `code` with "spawn_blocking failed: {}" and the
// pool's error.
template <class F>
base::async::Task<std::expected<typename PoolAnswer<std::invoke_result_t<F>>::type, WorkspaceError>> on_pool_or(
    base::async::Runtime& io, std::string_view code, F fn) {
    auto done = co_await io.spawn_blocking(std::move(fn));
    if (!done) {
        co_return std::unexpected(
            WorkspaceError{std::string(code), fmt::format("spawn_blocking failed: {}", done.error().display_chain())});
    }
    co_return std::move(*done);
}

}  // namespace vnkn_serve::workspace

#include "preview/server_task.hpp"

#include "base/async/await.hpp"
#include "base/async/timer.hpp"

namespace vnkn_serve::preview {

base::async::Task<void> stop_server_task(const base::async::OneShot& shutdown, base::async::TaskHandle<void>& task) {
    shutdown.fire();
    auto joined = base::async::join(task);
    auto ended = co_await base::async::timeout(kServerStopGrace, std::move(joined));
    if (ended) co_return;
    task.abort();
    co_await base::async::join(task);
}

}  // namespace vnkn_serve::preview

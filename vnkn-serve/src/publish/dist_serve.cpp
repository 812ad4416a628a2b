#include "publish/dist_serve.hpp"

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "preview/server_task.hpp"

namespace vnkn_serve::publish::serve {

base::async::Task<void> DistServeManager::stop_inner() {
    std::unique_ptr<DistServeSession> running;
    {
        auto permit = co_await base::async::acquire(lock_);
        running = std::move(session_);
    }
    if (!running) co_return;
    co_await preview::stop_server_task(running->shutdown, running->task);
    base::log::info("publish_serve", "dist serve stopped");
}

}  // namespace vnkn_serve::publish::serve

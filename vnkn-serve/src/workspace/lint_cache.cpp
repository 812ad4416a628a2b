/*
 * Empties the map of lint reports while holding the cache's one-permit semaphore.
 */
#include "workspace/lint_cache.hpp"

#include "base/async/await.hpp"

namespace vnkn_serve::workspace::lint {

base::async::Task<void> LintCacheState::clear() {
    auto permit = co_await base::async::acquire(lock_);
    reports_.clear();
}

}  // namespace vnkn_serve::workspace::lint

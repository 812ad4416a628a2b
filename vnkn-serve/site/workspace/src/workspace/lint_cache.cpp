/*
 * Keeps finished lint reports in an ordered map keyed by generation and path, with one lock
 * guarding it for readers and writers alike.
 */
#include "workspace/lint_cache.hpp"

#include "base/async/await.hpp"

namespace vnkn_serve::workspace::lint {

// Takes no lock itself; the caller must already hold the permit.
WrittenLintReportRef LintCacheState::find(const Key& key) const {
    const auto found = reports_.find(key);
    return found == reports_.end() ? nullptr : found->second;
}

base::async::Task<WrittenLintReportRef> LintCacheState::get(Key key) {
    auto permit = co_await base::async::acquire(lock_);
    co_return find(key);
}

std::optional<WrittenLintReportRef> LintCacheState::try_get(const Key& key) {
    auto permit = lock_.try_acquire();
    // An empty optional means the lock was busy, while a null reference inside a filled one means
    // no such report.
    if (!permit) return std::nullopt;
    return find(key);
}

base::async::Task<void> LintCacheState::put(Key key, WrittenLintReportRef report) {
    auto permit = co_await base::async::acquire(lock_);
    // Keys order by generation first, so the older generations are the front of the map.
    reports_.erase(reports_.begin(), reports_.lower_bound(Key{key.first, std::nullopt}));
    // Replacing a stored key does not grow the map and evicts nothing. For a new key in a full map
    // the smallest key goes, which is key order and not age.
    if (!reports_.contains(key) && reports_.size() >= kMaxReports) reports_.erase(reports_.begin());
    reports_.insert_or_assign(std::move(key), std::move(report));
}

base::async::Task<void> LintCacheState::clear() {
    auto permit = co_await base::async::acquire(lock_);
    reports_.clear();
}

}  // namespace vnkn_serve::workspace::lint

#pragma once
// Lint reports of the open workspace kept by index generation and requested path (as sent: no
// normalisation, so "a.md" and "/a.md" are two entries; none for the whole workspace). No limit,
// no eviction: the manager empties it whenever the open workspace changes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::lint {

class LintCacheState {
public:
    using Key = std::pair<std::uint64_t, std::optional<std::string>>;

    // Removes every report.
    base::async::Task<void> clear();

private:
    base::async::Semaphore lock_{1};
    std::map<Key, WorkspaceLintOutSchema> reports_;
};

}  // namespace vnkn_serve::workspace::lint

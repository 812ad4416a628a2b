#pragma once
// Lint reports of the open workspace kept by index generation and requested path (as sent: no
// normalisation, so "a.md" and "/a.md" are two entries; none for the whole workspace). At most
// `kMaxReports` are held: storing a report drops those of older generations, which no request can
// reach any more, and a full cache then lets go of its lowest key (by generation, then path). The
// manager empties it whenever the open workspace changes, and a lint fix after every run.
// Each operation takes the one permit for its map operation only.

#include <cstddef>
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

    static constexpr std::size_t kMaxReports = 64;

    // A copy of the report stored under `key`.
    base::async::Task<std::optional<WorkspaceLintOutSchema>> get(Key key);
    // Stores the report under `key`, replacing one stored there.
    base::async::Task<void> put(Key key, WorkspaceLintOutSchema report);
    // Removes every report.
    base::async::Task<void> clear();

private:
    base::async::Semaphore lock_{1};
    std::map<Key, WorkspaceLintOutSchema> reports_;
};

}  // namespace vnkn_serve::workspace::lint

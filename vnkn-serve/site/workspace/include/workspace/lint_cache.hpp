#pragma once
// Lint reports of the open workspace, as their answer sends them, kept by index generation and requested path (as sent: no
// normalisation, so "a.md" and "/a.md" are two entries; none for the whole workspace). At most
// `kMaxReports` are held: storing a report drops those of older generations, which no request can
// reach any more, and a full cache then lets go of its lowest key (by generation, then path). The
// manager empties it whenever the open workspace changes, and a lint fix after every run.
// Each operation takes the one permit for its map operation only. A report is shared, never copied:
// a hit costs about what any request on the open workspace costs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::lint {

// A report as its answer sends it: the index generation it was computed for, and the whole body of
// its success answer (the envelope around the JSON of its record, WorkspaceLintOutSchema), written
// once and sent as it is by every answer that finds it.
struct WrittenLintReport {
    std::uint64_t generation = 0;
    std::string answer;
};
using WrittenLintReportRef = std::shared_ptr<const WrittenLintReport>;

class LintCacheState {
public:
    using Key = std::pair<std::uint64_t, std::optional<std::string>>;

    static constexpr std::size_t kMaxReports = 64;

    // The report stored under `key`, or null.
    base::async::Task<WrittenLintReportRef> get(Key key);
    // As `get`, without waiting: nothing when the permit is taken or queued for.
    std::optional<WrittenLintReportRef> try_get(const Key& key);
    // Stores the report under `key`, replacing one stored there.
    base::async::Task<void> put(Key key, WrittenLintReportRef report);
    // Removes every report.
    base::async::Task<void> clear();

private:
    WrittenLintReportRef find(const Key& key) const;

    base::async::Semaphore lock_{1};
    std::map<Key, WrittenLintReportRef> reports_;
};

}  // namespace vnkn_serve::workspace::lint

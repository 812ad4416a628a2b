#pragma once
// The lint report of the open workspace, through the report cache, and the lint fix, which empties
// it; the publishing runtime's reports turned into the route records.

#include <optional>
#include <string>

#include "base/async/runtime.hpp"
#include "vantle_publish/workspace_host/workspace_host.hpp"
#include "vantle_publish/workspace_lint.hpp"
#include "workspace/lint_cache.hpp"
#include "workspace/manager.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::lint {

// The records of a report, moved across unchanged.
LintFileResultOut map_file(vantle_publish::workspace_lint::LintFileResult file);
WorkspaceLintOutSchema map_lint_report(vantle_publish::workspace_lint::WorkspaceLintReport report);
WorkspaceLintFixOutSchema map_fix_report(vantle_publish::workspace_lint::WorkspaceLintFixReport report);

// The report as its answer sends it: the success envelope around its record.
WrittenLintReportRef write_lint_report(const WorkspaceLintOutSchema& report);

// The report of the host's workspace, or of the one file `path` (as sent), for the index generation
// read first, written as its answer sends it. With a cache, a report stored under (generation, path)
// is answered without reading a note, and a computed one is stored. The lint and the writing run on
// the blocking pool of `io`. Error: "lint" with the failure's chain of causes; the cache is then
// left as it was.
base::async::Task<WorkspaceResult<WrittenLintReportRef>> lint_workspace(base::async::Runtime& io,
                                                                        const WorkspaceHost& host,
                                                                        std::optional<std::string> path,
                                                                        LintCacheState* cache);

// The report stored in `cache` for the host's index generation now and `path` (as sent), found
// without waiting and without the runtime; null when none is stored or the cache's permit is taken.
WrittenLintReportRef cached_lint_report(const WorkspaceHost& host, const std::optional<std::string>& path,
                                        LintCacheState& cache);

// The fix run on the host's workspace (on the blocking pool of `io`), for the index generation read
// first; after a run that succeeds, dry runs included, the cache is emptied. Error: "lint_fix" with
// the failure's chain of causes; the cache is then left as it was, notes already rewritten stay so.
base::async::Task<WorkspaceResult<WorkspaceLintFixOutSchema>> lint_fix_workspace(
    base::async::Runtime& io, const WorkspaceHost& host,
    vantle_publish::workspace_lint::WorkspaceLintFixRequest request, LintCacheState* cache);

}  // namespace vnkn_serve::workspace::lint

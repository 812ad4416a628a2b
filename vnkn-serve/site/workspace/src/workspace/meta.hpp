#pragma once
// How the publisher sees one file of the open workspace: the post view of the post it becomes,
// from an index-only runtime prepared for the request from the session host's settings and
// dropped afterwards (the session's live index is not read).

#include <string>

#include "base/async/runtime.hpp"
#include "base/json/value.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace::meta {

// `path` relative to the workspace (white space around it and leading "/" ignored). Errors:
// "path_invalid" "empty path"; "not_found" "file not found: {}" (also for a path that climbs out
// of the workspace, which is never looked at); "meta" with the chain of the preparation or look-up,
// such as "post not in content index: `{}` (missing, ignored path, or parse skipped)".
// `equip_engine` is handed the prepared runtime's engine.
base::async::Task<WorkspaceResult<base::json::Value>> file_meta(const ManagerServices& services,
                                                               const WorkspaceSession& session, std::string path);

}  // namespace vnkn_serve::workspace::meta

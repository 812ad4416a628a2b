#pragma once
// The wiki links of the open workspace's notes that lead to one note: the publishing core's
// backlink search over one index snapshot, each link resolved as rendering resolves it.

#include <optional>
#include <string>

#include "base/async/runtime.hpp"
#include "workspace/manager.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::backlinks {

// The backlinks of the post at `target` (a logical path), only those aimed at `fragment` or at
// the whole note when a fragment is given, with the index generation read before the look-up.
// A target that is no post answers no items. The search runs on `io`'s blocking pool; error
// "backlinks" "spawn_blocking failed: {}" when it does not complete.
base::async::Task<WorkspaceResult<BacklinksOut>> query_backlinks(base::async::Runtime& io, SessionRef session,
                                                                 std::string target,
                                                                 std::optional<std::string> fragment);

}  // namespace vnkn_serve::workspace::backlinks

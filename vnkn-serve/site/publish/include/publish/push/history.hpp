#pragma once
// The publish history of a workspace, `__vantle/cache/publish-history.json`: the outcomes of its
// last 20 pushes, newest first, as a pretty-printed JSON array.

#include <string>
#include <vector>

#include "publish/push/push_error.hpp"
#include "publish/records.hpp"

namespace vnkn_serve::publish::push {

inline constexpr std::size_t kHistoryRows = 20;

// The rows in file order; none when the file does not exist. "publish_push" with
// "read history: {}" or "parse history: {}".
PushResult<std::vector<PublishHistoryEntry>> push_history(const std::string& work_dir);

// Puts `row` first and keeps 20 rows. An unreadable file is replaced; failures to write are
// swallowed. Writers of the service take turns, and the file is replaced whole (temporary file,
// rename), so a reader sees the old or the new list.
void append_history(const std::string& work_dir, PublishHistoryEntry row);

// The current UTC time as "2025-03-01T08:15:02Z"; a clock before 1970 reads as 1970.
std::string chrono_like_now();
// The same for `seconds` since the epoch.
std::string utc_stamp(std::int64_t seconds);

}  // namespace vnkn_serve::publish::push

#pragma once
// The two records sent without an envelope: a log channel's snapshot and a change event of the
// open workspace.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"

namespace vnkn_serve::httpd {

// The answer of the log snapshot routes.
struct OutputLogSnapshotOut {
    std::vector<std::string> lines;
};

// One event of the workspace change stream: "create", "modify", "remove" or "rename" with the
// file's workspace-relative path; "index" with the new generation and an empty path; "reset"
// when events were lost.
struct WorkspaceEventOut {
    std::string kind;
    std::string path;
    std::uint64_t index_generation = 0;
};

const base::json::form::Record<OutputLogSnapshotOut>& form_record(std::type_identity<OutputLogSnapshotOut>);
const base::json::form::Record<WorkspaceEventOut>& form_record(std::type_identity<WorkspaceEventOut>);

// The data of a "change" event.
std::string event_data(const WorkspaceEventOut& e);

// The event sent after the stream lost events: {"kind":"reset","path":"","indexGeneration":0}.
WorkspaceEventOut reset_event();

}  // namespace vnkn_serve::httpd

#pragma once
// The change events of an open workspace as the editor receives them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::workspace_host {

struct WorkspaceEvent {
    // "create", "modify", "remove", "rename", "index" or "reset".
    std::string kind;
    // Relative to the work folder, "/" separated, no leading "/"; empty for "index" and "reset".
    std::string path;
    // The post index generation when the event was made.
    std::uint64_t index_generation = 0;

    // {"kind":..,"path":..,"indexGeneration":..}, compact.
    std::string to_json() const;

    friend bool operator==(const WorkspaceEvent&, const WorkspaceEvent&) = default;
};

const base::json::form::Record<WorkspaceEvent>& form_record(std::type_identity<WorkspaceEvent>);

// The event of one notice (its new path for a rename), or none for a path outside the work
// folder or one of its components beginning with ".", being "dist" or "node_modules", or
// "__vantle" followed by "cache" (ASCII case ignored in these two).
std::vector<WorkspaceEvent> file_notify_to_events(const std::filesystem::path& work_dir,
                                                  const watcher::FileNotify& notice, std::uint64_t generation);

}  // namespace vantle_publish::workspace_host

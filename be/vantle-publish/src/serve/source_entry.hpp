#pragma once
// Opening an entry of a source folder being copied, links followed only while they stay inside
// the folder: a link leading out is answered as such, so the copy can skip it.

#include <filesystem>
#include <variant>

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"

namespace vantle_publish::serve::source_entry {

// A link (or a link on the way) that leads outside the source folder.
struct LeadsOut {};

using Opened = std::variant<base::os::UniqueFd, LeadsOut>;

// The source folder opened as the base of the entries below it. Error: the system's, under
// "open {}" (the folder).
base::Result<base::os::UniqueFd> open_source_root(const std::filesystem::path& source);

// Opens `rel` (relative to the folder of `root_fd`) for reading without blocking on a special
// file. An error other than a way out is the system's error.
base::Result<Opened> open_entry(int root_fd, const std::filesystem::path& rel);

// Logs at WARN that the link `link` was skipped because it leads outside `source`.
void warn_link_out(const std::filesystem::path& source, const std::filesystem::path& link);

}  // namespace vantle_publish::serve::source_entry

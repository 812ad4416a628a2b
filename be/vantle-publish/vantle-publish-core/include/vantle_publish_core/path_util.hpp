#pragma once
// Work-relative paths ("a/b.md") and logical paths ("/a/b.md").

#include <string>
#include <string_view>

namespace vantle_publish_core::path_util {

// Trimmed, "\" as "/", no "/" at either end, runs of "/" as one; "." and ".." kept.
std::string normalize_work_rel_path(std::string_view path);
std::string work_rel_from_os_rel(std::string_view path);
// "/" followed by the work-relative form; "/" for nothing.
std::string normalize_logical_path(std::string_view path);
std::string logical_path_from_os_rel(std::string_view path);

}  // namespace vantle_publish_core::path_util

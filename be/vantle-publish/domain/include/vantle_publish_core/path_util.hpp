#pragma once
// Work-relative paths ("a/b.md"), logical paths ("/a/b.md") and the path part of site URLs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantle_publish_core::path_util {

// Trimmed, "\" as "/", no "/" at either end, runs of "/" as one; "." and ".." kept.
std::string normalize_work_rel_path(std::string_view path);
std::string work_rel_from_os_rel(std::string_view path);
// "/" followed by the work-relative form; "/" for nothing.
std::string normalize_logical_path(std::string_view path);
std::string logical_path_from_os_rel(std::string_view path);

// A URL split at its first "#": the text before it (all of it without one) and the text after
// it, none when nothing follows the "#".
std::pair<std::string, std::optional<std::string>> split_url_path_and_fragment(std::string_view url);
// The path part of a site URL as the index keys it: trimmed, "/" in front, trailing "/" removed
// down to one character ("" gives "/", "a/b/" gives "/a/b"; "//a" stays).
std::string normalize_url_path(std::string_view path);

}  // namespace vantle_publish_core::path_util

#pragma once
// Path texts with "/" as the only separator; no file is touched.

#include <optional>
#include <string>
#include <string_view>

namespace vantle_publish_core::render::media_paths {

// `base` and `rel` joined by one "/" (an empty side gives the other).
std::string path_join(std::string_view base, std::string_view rel);
// The text before the last "/" (empty for "/a.md"); none without a "/".
std::optional<std::string> path_parent_str(std::string_view path);
// The last segment without its last extension; none when the segment is empty.
std::optional<std::string> file_stem(std::string_view path);

}  // namespace vantle_publish_core::render::media_paths

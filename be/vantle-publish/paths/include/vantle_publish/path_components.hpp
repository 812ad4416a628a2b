#pragma once
// The components of a path as the ignore rules see them.

#include <string_view>
#include <vector>

namespace vantle_publish::ignore {

// "/" for an absolute path, "." when a relative path begins with it, every "..", every name;
// empty segments and "." elsewhere give nothing. The views point into `path`.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace vantle_publish::ignore

#pragma once
// The service's path rules as the git operations use them.

#include <string_view>

#include "quillo_utils/os_path.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vnkn_serve::git::paths {

using fs::safe_join;
using os_path::normalize_os_path;
using os_path::path_to_api_string;
using rel_path::normalize_rel_path;

// Generated output: "__vantle/dist", "__vantle/cache" and everything under them.
bool is_vantle_noise_path(std::string_view rel);

}  // namespace vnkn_serve::git::paths

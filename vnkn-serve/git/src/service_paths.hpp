#pragma once
// The service's path rules as the git operations use them.

#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/fs_ignore.hpp"
#include "quillo_utils/os_path.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vnkn_serve::git::paths {

using fs::safe_join;
using fs_ignore::is_vantle_noise_path;
using os_path::normalize_os_path;
using os_path::path_to_api_string;
using rel_path::normalize_rel_path;

}  // namespace vnkn_serve::git::paths

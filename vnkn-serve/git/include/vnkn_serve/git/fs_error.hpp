#pragma once
// Results of the git operations: a value or the file API's error record.

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::git {

using fs::FsError;
template <class T>
using Result = fs::FsResult<T>;
using Status = Result<void>;

}  // namespace vnkn_serve::git

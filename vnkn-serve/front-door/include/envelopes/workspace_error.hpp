#pragma once
// The error record of the workspace, editor-service, preview and publish routes.

#include <expected>

#include "quillo_utils/error_record.hpp"

namespace vnkn_serve::workspace {

using WorkspaceError = ErrorRecord<"WorkspaceError">;

template <class T>
using WorkspaceResult = std::expected<T, WorkspaceError>;

}  // namespace vnkn_serve::workspace

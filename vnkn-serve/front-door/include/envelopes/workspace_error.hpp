#pragma once
// The error record of the workspace, editor-service, preview and publish routes.

#include "quillo_utils/error_record.hpp"

namespace vnkn_serve::workspace {

using WorkspaceError = ErrorRecord<"WorkspaceError">;

}  // namespace vnkn_serve::workspace

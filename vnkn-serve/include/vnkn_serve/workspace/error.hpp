#pragma once
// The error record of the workspace, editor-service, preview and publish routes.

#include <string>

#include <type_traits>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"

namespace vnkn_serve::workspace {

struct WorkspaceError {
    // A short snake_case word naming the kind of failure.
    std::string code;
    std::string message;

    bool operator==(const WorkspaceError&) const = default;
};

const base::json::form::Record<WorkspaceError>& form_record(std::type_identity<WorkspaceError>);

}  // namespace vnkn_serve::workspace

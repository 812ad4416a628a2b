/*
 * Lists how a WorkspaceError looks in JSON: code and message, both required, in one table built at
 * the first call and shared.
 */
#include "vnkn_serve/workspace/error.hpp"


namespace vnkn_serve::workspace {

const base::json::form::Record<WorkspaceError>& form_record(std::type_identity<WorkspaceError>) {
    namespace form = base::json::form;
    static const form::Record<WorkspaceError> record{"WorkspaceError", {
        form::required<&WorkspaceError::code>("code"),
        form::required<&WorkspaceError::message>("message"),
    }};
    return record;
}

}  // namespace vnkn_serve::workspace

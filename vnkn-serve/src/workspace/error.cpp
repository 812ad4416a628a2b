#include "vnkn_serve/workspace/error.hpp"

#include "vnkn_serve/httpd/error_entry.hpp"

namespace vnkn_serve::workspace {

void write_json(base::json::Writer& w, const WorkspaceError& e) {
    httpd::write_error_entry(w, e);
}

const base::json::form::Record<WorkspaceError>& form_record(std::type_identity<WorkspaceError>) {
    namespace form = base::json::form;
    static const form::Record<WorkspaceError> record{"WorkspaceError", {
        form::required<&WorkspaceError::code>("code"),
        form::required<&WorkspaceError::message>("message"),
    }};
    return record;
}

}  // namespace vnkn_serve::workspace

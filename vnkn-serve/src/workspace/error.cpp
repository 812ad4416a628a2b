#include "vnkn_serve/workspace/error.hpp"

#include "vnkn_serve/httpd/error_entry.hpp"

namespace vnkn_serve::workspace {

void write_json(base::json::Writer& w, const WorkspaceError& e) {
    httpd::write_error_entry(w, e);
}

}  // namespace vnkn_serve::workspace

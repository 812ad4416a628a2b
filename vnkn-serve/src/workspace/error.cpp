#include "vnkn_serve/workspace/error.hpp"

namespace vnkn_serve::workspace {

void write_json(base::json::Writer& w, const WorkspaceError& e) {
    w.begin_object();
    w.key("code").string(e.code);
    w.key("message").string(e.message);
    w.end_object();
}

}  // namespace vnkn_serve::workspace

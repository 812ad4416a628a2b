#include "vnkn_serve/httpd/bare_records.hpp"

namespace vnkn_serve::httpd {

void write_json(base::json::Writer& w, const OutputLogSnapshotOut& r) {
    w.begin_object();
    w.key("lines").begin_array();
    for (const auto& line : r.lines) w.string(line);
    w.end_array();
    w.end_object();
}

void write_json(base::json::Writer& w, const WorkspaceEventOut& e) {
    w.begin_object();
    w.key("kind").string(e.kind);
    w.key("path").string(e.path);
    w.key("indexGeneration").u64(e.index_generation);
    w.end_object();
}

std::string event_data(const WorkspaceEventOut& e) {
    std::string out;
    out.reserve(128);
    base::json::Writer w(out);
    write_json(w, e);
    return out;
}

WorkspaceEventOut reset_event() { return WorkspaceEventOut{"reset", "", 0}; }

}  // namespace vnkn_serve::httpd

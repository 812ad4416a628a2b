/*
 * Writes two records as plain JSON objects and describes the same fields in form records. The
 * writers and the tables spell the keys separately, so a renamed field has to be changed in both.
 * event_data turns an event into text through its write_json.
 */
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

const base::json::form::Record<OutputLogSnapshotOut>& form_record(std::type_identity<OutputLogSnapshotOut>) {
    namespace form = base::json::form;
    // A function-local static: built on the first call, thread-safely, and the returned reference
    // stays valid for later callers.
    static const form::Record<OutputLogSnapshotOut> record{"OutputLogSnapshotOut", {
        form::required<&OutputLogSnapshotOut::lines>("lines"),
    }};
    return record;
}

const base::json::form::Record<WorkspaceEventOut>& form_record(std::type_identity<WorkspaceEventOut>) {
    namespace form = base::json::form;
    static const form::Record<WorkspaceEventOut> record{"WorkspaceEventOut", {
        form::required<&WorkspaceEventOut::kind>("kind"),
        form::required<&WorkspaceEventOut::path>("path"),
        form::required<&WorkspaceEventOut::index_generation>("indexGeneration"),
    }};
    return record;
}

std::string event_data(const WorkspaceEventOut& e) {
    std::string out;
    // Only a starting capacity; a longer path makes the string grow.
    out.reserve(128);
    base::json::Writer w(out);
    write_json(w, e);
    return out;
}

// Written as JSON, the empty path and the generation 0 are still present as fields, not omitted.
WorkspaceEventOut reset_event() { return WorkspaceEventOut{"reset", "", 0}; }

}  // namespace vnkn_serve::httpd

/*
 * Writes the results and errors of the file operations as JSON objects. A directory listing reuses
 * the entry writer for its items, while FsError goes through the shared error-entry writer and has
 * a form record as well. Key names and their order are fixed here by hand, so a new struct member
 * stays out of the JSON until it is added.
 */
#include "vnkn_serve/fs/json.hpp"

#include "vnkn_serve/httpd/error_entry.hpp"

namespace vnkn_serve::fs {

void write_json(base::json::Writer& w, const FsError& e) {
    httpd::write_error_entry(w, e);
}

// Has to match what write_error_entry writes, since write_json above leaves the layout to it.
const base::json::form::Record<FsError>& form_record(std::type_identity<FsError>) {
    namespace form = base::json::form;
    static const form::Record<FsError> record{"FsError", {
        form::required<&FsError::code>("code"),
        form::required<&FsError::message>("message"),
    }};
    return record;
}

void write_json(base::json::Writer& w, const DirEntryOut& e) {
    w.begin_object();
    w.key("name").string(e.name);
    w.key("path").string(e.path);
    w.key("isDir").boolean(e.is_dir);
    w.end_object();
}

void write_json(base::json::Writer& w, const ListDirOut& l) {
    w.begin_object();
    w.key("path").string(l.path);
    w.key("entries").begin_array();
    // Resolves to the DirEntryOut overload; an empty folder still gives an empty array.
    for (const auto& e : l.entries) write_json(w, e);
    w.end_array();
    w.end_object();
}

void write_json(base::json::Writer& w, const FileContentOut& f) {
    w.begin_object();
    w.key("path").string(f.path);
    w.key("content").string(f.content);
    w.end_object();
}

void write_json(base::json::Writer& w, const FileStatOut& s) {
    w.begin_object();
    w.key("path").string(s.path);
    w.key("isDir").boolean(s.is_dir);
    w.key("mtimeMs").u64(s.mtime_ms);
    w.key("size").u64(s.size);
    w.end_object();
}

void write_json(base::json::Writer& w, const FileMetaOut& m) {
    w.begin_object();
    w.key("id").string(m.id);
    w.key("title").string(m.title);
    w.key("summary").string(m.summary);
    w.key("tags").begin_array();
    // A note without tags gets an empty array, not a missing key.
    for (const auto& t : m.tags) w.string(t);
    w.end_array();
    w.key("hasExplicitId").boolean(m.has_explicit_id);
    w.end_object();
}

}  // namespace vnkn_serve::fs

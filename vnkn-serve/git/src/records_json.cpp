/*
 * Turns the git result records into JSON objects on one base::json::Writer, with a write_json
 * overload for each record type. Lists of nested records go through write_array, which picks the
 * overload by element type, so a history writes its revisions and a detailed status its file
 * changes. Each overload opens and closes its own object, so a caller only has to bring the writer
 * to a place where a value may stand. Most unset optionals leave their key out; the branch of the
 * two sync records is written as null instead.
 */
#include "vnkn_serve/git/records_json.hpp"

namespace vnkn_serve::git {

namespace {

// The overload of write_json is chosen when the template is instantiated for T. An empty vector
// still gives a value, [], so a key written before the call is not left without one.
template <class T>
void write_array(base::json::Writer& w, const std::vector<T>& items) {
    w.begin_array();
    for (const auto& item : items) write_json(w, item);
    w.end_array();
}

void write_strings(base::json::Writer& w, const std::vector<std::string>& items) {
    w.begin_array();
    for (const auto& s : items) w.string(s);
    w.end_array();
}

}  // namespace

void write_json(base::json::Writer& w, const GitStatusOut& r) {
    w.begin_object();
    w.key("isRepo").boolean(r.is_repo);
    w.key("porcelain").string(r.porcelain);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitFileChange& r) {
    w.begin_object();
    w.key("path").string(r.path);
    // An unset old path drops the key rather than writing null, so a reader has to test whether
    // the key is there.
    if (r.old_path) w.key("oldPath").string(*r.old_path);
    w.key("status").string(r.status);
    w.key("isDir").boolean(r.is_dir);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitStatusDetailOut& r) {
    w.begin_object();
    w.key("isRepo").boolean(r.is_repo);
    if (r.branch) w.key("branch").string(*r.branch);
    // The key comes first and write_array then supplies its value, so nothing may be written
    // between the two. All three lists appear even when they are empty.
    w.key("staged");
    write_array(w, r.staged);
    w.key("unstaged");
    write_array(w, r.unstaged);
    w.key("untracked");
    write_array(w, r.untracked);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitTagOut& r) {
    w.begin_object();
    w.key("tag").string(r.tag);
    w.key("oid").string(r.oid);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitConflictReadOut& r) {
    w.begin_object();
    w.key("ours").string(r.ours);
    w.key("theirs").string(r.theirs);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitIgnorePreviewOut& r) {
    w.begin_object();
    w.key("tracked");
    write_strings(w, r.tracked);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitDiffOut& r) {
    w.begin_object();
    w.key("patch").string(r.patch);
    w.end_object();
}

void write_json(base::json::Writer& w, const RevItem& r) {
    w.begin_object();
    w.key("oid").string(r.oid);
    w.key("time").i64(r.time);
    if (r.message) w.key("message").string(*r.message);
    // Unset and empty differ: without a list the key is missing, with an empty list it is
    // "tags":[].
    if (r.tags) {
        w.key("tags");
        write_strings(w, *r.tags);
    }
    w.end_object();
}

void write_json(base::json::Writer& w, const GitHistoryOut& r) {
    w.begin_object();
    w.key("items");
    write_array(w, r.items);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitRevisionDiffOut& r) {
    w.begin_object();
    w.key("diffContents").string(r.diff_contents);
    w.key("time").i64(r.time);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitRevisionSeekOut& r) {
    w.begin_object();
    // With no revision to name, the result is the empty object {}, not an error and not null.
    if (r.oid) w.key("oid").string(*r.oid);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitRevisionExportOut& r) {
    w.begin_object();
    w.key("destDir").string(r.dest_dir);
    w.key("fileCount").u64(r.file_count);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitRevisionExportFileOut& r) {
    w.begin_object();
    w.key("destPath").string(r.dest_path);
    w.end_object();
}

namespace {

// Writes the key in both cases, so readers of the sync records can count on it being there.
void write_branch(base::json::Writer& w, const std::optional<std::string>& branch) {
    w.key("branch");
    if (branch) w.string(*branch);
    else w.null();
}

// Adds its fields to an object the caller has opened and leaves that object open, so it must run
// between begin_object and end_object. An empty conflicted list still writes "conflictedPaths":[];
// an unset one writes nothing.
void write_outcome(base::json::Writer& w, const std::string& state, const std::optional<std::string>& message,
                   const std::optional<std::vector<std::string>>& conflicted) {
    w.key("state").string(state);
    if (message) w.key("message").string(*message);
    if (conflicted) {
        w.key("conflictedPaths");
        write_strings(w, *conflicted);
    }
}

}  // namespace

void write_json(base::json::Writer& w, const GitSyncOut& r) {
    w.begin_object();
    w.key("configured").boolean(r.configured);
    write_branch(w, r.branch);
    w.key("ahead").u64(r.ahead);
    w.key("behind").u64(r.behind);
    write_outcome(w, r.state, r.message, r.conflicted_paths);
    w.end_object();
}

void write_json(base::json::Writer& w, const GitSyncStatusOut& r) {
    w.begin_object();
    w.key("configured").boolean(r.configured);
    write_branch(w, r.branch);
    w.key("ahead").u64(r.ahead);
    w.key("behind").u64(r.behind);
    w.key("hasTracking").boolean(r.has_tracking);
    write_outcome(w, r.state, r.message, r.conflicted_paths);
    w.end_object();
}

}  // namespace vnkn_serve::git

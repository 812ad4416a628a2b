/*
 * Writes search results, replace results and source previews as JSON. The write_json overloads
 * nest: an outer record opens its object and array, then calls the overload for each element, down
 * to a single match. Every overload writes one complete value, so the caller must have placed the
 * writer where a value may stand.
 */
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

void write_json(base::json::Writer& w, const MatchedItem& m) {
    w.begin_object();
    w.key("summary").string(m.summary);
    w.key("matchedWords").string(m.matched_words);
    w.key("start").u64(m.start);
    w.key("end").u64(m.end);
    w.key("line").u64(m.line);
    w.key("column").u64(m.column);
    // From here on the tests ask whether a field is present, not what it holds: an absent field
    // loses its key instead of becoming null, while an exclude that is present and false is still
    // written as false.
    if (m.replaced) w.key("replaced").string(*m.replaced);
    if (m.exclude) w.key("exclude").boolean(*m.exclude);
    if (m.text_start) w.key("textStart").u64(*m.text_start);
    if (m.text_end) w.key("textEnd").u64(*m.text_end);
    if (m.source_start) w.key("sourceStart").u64(*m.source_start);
    if (m.source_end) w.key("sourceEnd").u64(*m.source_end);
    if (m.host_range) w.key("hostRange").begin_array().u64((*m.host_range)[0]).u64((*m.host_range)[1]).end_array();
    if (m.role) w.key("role").string(*m.role);
    w.end_object();
}

void write_json(base::json::Writer& w, const FoundedItem& f) {
    w.begin_object();
    w.key("path").string(f.path);
    w.key("matched").begin_array();
    for (const auto& m : f.matched) write_json(w, m);
    w.end_array();
    w.end_object();
}

void write_json(base::json::Writer& w, const PreviewSourceItem& p) {
    w.begin_object();
    w.key("path").string(p.path);
    w.key("summary").begin_array();
    for (const auto& s : p.summary) w.string(s);
    w.end_array();
    w.end_object();
}

// Writes a key and its array but no braces, so an object must already be open.
void write_items(base::json::Writer& w, const std::vector<FoundedItem>& items) {
    w.key("items").begin_array();
    for (const auto& item : items) write_json(w, item);
    w.end_array();
}

void write_json(base::json::Writer& w, const FindOut& r) {
    w.begin_object();
    write_items(w, r.items);
    w.end_object();
}

void write_json(base::json::Writer& w, const ReplaceOut& r) {
    w.begin_object();
    write_items(w, r.items);
    w.end_object();
}

void write_json(base::json::Writer& w, const PreviewOut& r) {
    w.begin_object();
    w.key("items").begin_array();
    for (const auto& item : r.items) write_json(w, item);
    w.end_array();
    w.end_object();
}

}  // namespace vnkn_serve::find

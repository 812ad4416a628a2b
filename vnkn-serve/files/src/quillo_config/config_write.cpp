/*
 * Turns a `QuilloConfig` into the text of its file, leaving out what need not be stored.
 * `config_file_text` sets up the writer and calls `write_config`, which opens the outer object and
 * hands each section to its own function. A section's key is written just before that function is
 * called, because the section functions begin with the object itself. Whether the publish and note
 * keys appear is decided beforehand by `publish_written` and `note_written`.
 */
#include "base/text/white_space.hpp"
#include "sparse_write.hpp"

namespace vnkn_serve::quillo {
namespace {

using base::json::Writer;

// Presence decides, not content: an optional holding an empty string is written as `""`, so "set
// to empty" and "not set" stay different in the file.
void text_if_present(Writer& w, std::string_view key, const std::optional<std::string>& v) {
    if (v) w.key(key).string(*v);
}

// A list that is present but empty is written as `[]`; just an absent one loses its key.
void list_if_present(Writer& w, std::string_view key, const std::optional<std::vector<std::string>>& v) {
    if (!v) return;
    w.key(key).begin_array();
    for (const auto& item : *v) w.string(item);
    w.end_array();
}

// Must name every member that `write_publish_section` can write. The optionals count by presence,
// so a `branch` set to `""` is enough to keep the section.
bool publish_written(const PublishConfig& p) {
    return p.branch || p.path || p.listen || p.export_before_push || p.force_with_lease;
}

// A blank folder is not kept.
bool note_written(const QomxNoteConfig& n) { return !base::text::trim(n.sync_subdir).empty(); }

}  // namespace

void write_preview_section(Writer& w, const PreviewConfig& p) {
    w.begin_object();
    text_if_present(w, "listen", p.listen);
    text_if_present(w, "base_prefix", p.base_prefix);
    text_if_present(w, "theme", p.theme);
    text_if_present(w, "theme_dir", p.theme_dir);
    text_if_present(w, "lang", p.lang);
    text_if_present(w, "cdn_prefix", p.cdn_prefix);
    // The one switch whose default is true, so it is the false value that has to be stored; the
    // switches below are stored when true.
    if (!p.lazy_img) w.key("lazy_img").boolean(false);
    list_if_present(w, "start_urls", p.start_urls);
    list_if_present(w, "stop_urls", p.stop_urls);
    list_if_present(w, "copy_dirs", p.copy_dirs);
    if (p.relative_link) w.key("relative_link").boolean(true);
    text_if_present(w, "title_selector", p.title_selector);
    // Zero is the default and is left out, so a file without the key and one with 0 mean the same.
    if (p.export_workers != 0) w.key("export_workers").u64(p.export_workers);
    if (p.ignore_dcard_errors) w.key("ignore_dcard_errors").boolean(true);
    if (p.with_publish_map) w.key("with_publish_map").boolean(true);
    if (p.with_nginx_map) w.key("with_nginx_map").boolean(true);
    if (p.with_vercel) w.key("with_vercel").boolean(true);
    w.key("reveal_private_zones").boolean(p.reveal_private_zones);
    w.end_object();
}

void write_publish_section(Writer& w, const PublishConfig& p) {
    w.begin_object();
    text_if_present(w, "branch", p.branch);
    text_if_present(w, "path", p.path);
    text_if_present(w, "listen", p.listen);
    if (p.export_before_push) w.key("export_before_push").boolean(true);
    if (p.force_with_lease) w.key("force_with_lease").boolean(true);
    w.end_object();
}

void write_note_section(Writer& w, const QomxNoteConfig& n) {
    w.begin_object();
    // Trimming serves the test alone. The folder is stored as given: ` notes ` keeps its spaces,
    // and readers such as the validation trim it again.
    if (note_written(n)) w.key("sync_subdir").string(n.sync_subdir);
    w.end_object();
}

void write_config(Writer& w, const QuilloConfig& c) {
    w.begin_object();
    // Written without a test, since the section always holds at least `reveal_private_zones`.
    w.key("preview");
    write_preview_section(w, c.preview);
    if (publish_written(c.publish)) {
        w.key("publish");
        write_publish_section(w, c.publish);
    }
    if (c.git) w.key("git").value(*c.git);
    if (note_written(c.qomx_note)) {
        w.key("qomx_note");
        write_note_section(w, c.qomx_note);
    }
    w.end_object();
}

std::string config_file_text(const QuilloConfig& c) {
    std::string out;
    Writer w(out, base::json::Style::Pretty);
    write_config(w, c);
    // Added after the outer object is closed, so the file ends with a line break.
    out.push_back('\n');
    return out;
}

}  // namespace vnkn_serve::quillo

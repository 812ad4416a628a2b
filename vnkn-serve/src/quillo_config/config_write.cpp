/*
 * Writes the config as JSON, for the file through config_file_text and for the get answer through
 * the QuilloGetOut overload, both over the same write_json of QuilloConfig. Unset optionals and
 * several flags are left out, which keeps their meaning only while the reader's defaults for
 * missing keys equal the values skipped here. Keys come out in the fixed order of the calls.
 */
#include "base/text/white_space.hpp"
#include "vnkn_serve/quillo/config.hpp"

namespace vnkn_serve::quillo {
namespace {

using base::json::Writer;

void text_if_present(Writer& w, std::string_view key, const std::optional<std::string>& v) {
    if (v) w.key(key).string(*v);
}

void list_if_present(Writer& w, std::string_view key, const std::optional<std::vector<std::string>>& v) {
    // An unset list is left out, while a set but empty one is written as [].
    if (!v) return;
    w.key(key).begin_array();
    for (const auto& item : *v) w.string(item);
    w.end_array();
}

void write_preview(Writer& w, const PreviewConfig& p) {
    w.begin_object();
    text_if_present(w, "listen", p.listen);
    text_if_present(w, "base_prefix", p.base_prefix);
    text_if_present(w, "theme", p.theme);
    text_if_present(w, "theme_dir", p.theme_dir);
    text_if_present(w, "lang", p.lang);
    text_if_present(w, "cdn_prefix", p.cdn_prefix);
    // Written only when false, the reverse of the flags below, so a missing key has to read back
    // as true.
    if (!p.lazy_img) w.key("lazy_img").boolean(false);
    list_if_present(w, "start_urls", p.start_urls);
    list_if_present(w, "stop_urls", p.stop_urls);
    list_if_present(w, "copy_dirs", p.copy_dirs);
    if (p.relative_link) w.key("relative_link").boolean(true);
    text_if_present(w, "title_selector", p.title_selector);
    if (p.export_workers != 0) w.key("export_workers").u64(p.export_workers);
    if (p.ignore_dcard_errors) w.key("ignore_dcard_errors").boolean(true);
    if (p.with_publish_map) w.key("with_publish_map").boolean(true);
    if (p.with_nginx_map) w.key("with_nginx_map").boolean(true);
    if (p.with_vercel) w.key("with_vercel").boolean(true);
    // Written in both states, so the preview object is never empty.
    w.key("reveal_private_zones").boolean(p.reveal_private_zones);
    w.end_object();
}

bool publish_written(const PublishConfig& p) {
    // Has to name each member that write_publish can write; one missing here would be lost
    // whenever it is the only one set.
    return p.branch || p.path || p.listen || p.export_before_push || p.force_with_lease;
}

void write_publish(Writer& w, const PublishConfig& p) {
    w.begin_object();
    text_if_present(w, "branch", p.branch);
    text_if_present(w, "path", p.path);
    text_if_present(w, "listen", p.listen);
    if (p.export_before_push) w.key("export_before_push").boolean(true);
    if (p.force_with_lease) w.key("force_with_lease").boolean(true);
    w.end_object();
}

}  // namespace

// With lazy_img true, reveal_private_zones false and nothing else set, the result is
// {"preview":{"reveal_private_zones":false}}, apart from the layout.
void write_json(Writer& w, const QuilloConfig& c) {
    w.begin_object();
    w.key("preview");
    write_preview(w, c.preview);
    if (publish_written(c.publish)) {
        w.key("publish");
        write_publish(w, c.publish);
    }
    if (c.git) w.key("git").value(*c.git);
    // A blank folder is not kept.
    if (!base::text::trim(c.qomx_note.sync_subdir).empty()) {
        w.key("qomx_note").begin_object();
        // The trim above serves only the test: " notes " is written with its spaces.
        w.key("sync_subdir").string(c.qomx_note.sync_subdir);
        w.end_object();
    }
    w.end_object();
}

void write_json(Writer& w, const QuilloGetOut& g) {
    w.begin_object();
    w.key("path").string(g.path);
    w.key("exists").boolean(g.exists);
    w.key("config");
    write_json(w, g.config);
    w.end_object();
}

std::string config_file_text(const QuilloConfig& c) {
    std::string out;
    Writer w(out, base::json::Style::Pretty);
    write_json(w, c);
    out.push_back('\n');
    return out;
}

}  // namespace vnkn_serve::quillo

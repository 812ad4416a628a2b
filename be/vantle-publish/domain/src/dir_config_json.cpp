/*
 * Maps folder configs and breadcrumbs to and from JSON. The form_record functions describe the
 * fields by JSON name and member, and the write_json overloads produce the output by hand, nesting
 * from folder map to config to breadcrumb. The two sides are separate lists, so a new field has to
 * be added to both under the same name.
 */
#include "vantle_publish_core/dir_config_json.hpp"

namespace vantle_publish_core::dir_config {

namespace form = base::json::form;

// The type_identity argument carries no data; it only selects the overload for the type. The
// record is a function-local static, built on the first call, so the returned reference stays
// valid afterwards.
const form::Record<Breadcrumb>& form_record(std::type_identity<Breadcrumb>) {
    static const form::Record<Breadcrumb> record{"Breadcrumb",
                                                 {
                                                     form::required<&Breadcrumb::title>("title"),
                                                     form::optional<&Breadcrumb::url>("url"),
                                                 }};
    return record;
}

// storage_scatter has two further names, but the writer emits only storage_scatter, so a config
// given with an alias is written back under the main name. The member template_ has its underscore
// because template is a C++ keyword.
const form::Record<FolderConfig>& form_record(std::type_identity<FolderConfig>) {
    static const form::Record<FolderConfig> record{"FolderConfig",
                                                   {
                                                       form::optional<&FolderConfig::url_slug>("url_slug"),
                                                       form::optional<&FolderConfig::hide_in_url>("hide_in_url"),
                                                       form::optional<&FolderConfig::template_>("template"),
                                                       form::optional<&FolderConfig::query>("query"),
                                                       form::optional<&FolderConfig::storage_scatter>("storage_scatter")
                                                           .alias("hash_scatter")
                                                           .alias("hash_storage"),
                                                       form::optional<&FolderConfig::url_id_suffix>("url_id_suffix"),
                                                       form::optional<&FolderConfig::breadcrumbs>("breadcrumbs"),
                                                   }};
    return record;
}

void write_json(base::json::Writer& w, const Breadcrumb& crumb) {
    w.begin_object();
    w.key("title").value(crumb.title);
    // The url key is written even when unset, as null, whereas unset fields of a folder config are
    // left out.
    w.key("url");
    if (crumb.url)
        w.value(*crumb.url);
    else
        w.null();
    w.end_object();
}

// Absent optionals produce no key, which keeps "not set" distinct from false or empty: hide_in_url
// set to false is written, and an empty breadcrumbs list becomes [].
void write_json(base::json::Writer& w, const FolderConfig& c) {
    w.begin_object();
    if (c.url_slug) w.key("url_slug").string(*c.url_slug);
    if (c.hide_in_url) w.key("hide_in_url").boolean(*c.hide_in_url);
    if (c.template_) w.key("template").string(*c.template_);
    if (c.query) {
        w.key("query").begin_object();
        for (const auto& [key, value] : *c.query) w.key(key).value(value);
        w.end_object();
    }
    if (c.storage_scatter) w.key("storage_scatter").boolean(*c.storage_scatter);
    if (c.url_id_suffix) w.key("url_id_suffix").boolean(*c.url_id_suffix);
    if (c.breadcrumbs) {
        w.key("breadcrumbs").begin_array();
        for (const auto& crumb : *c.breadcrumbs) write_json(w, crumb);
        w.end_array();
    }
    w.end_object();
}

void write_json(base::json::Writer& w, const FolderMap& folders) {
    w.begin_object();
    // Entries come out in the iteration order of the map, with its keys used unchanged as JSON
    // names.
    for (const auto& [key, config] : folders) {
        w.key(key);
        write_json(w, config);
    }
    w.end_object();
}

std::string to_json(const FolderConfig& config) {
    std::string out;
    base::json::Writer w(out);
    write_json(w, config);
    return out;
}

}  // namespace vantle_publish_core::dir_config

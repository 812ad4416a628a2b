/*
 * Writes settings into one string of name=value pairs, separated by ";" and in a fixed order, so
 * equal settings give equal text and two configurations can be compared as strings. Only the
 * fields written here count. Changing a name, the order or the format changes the fingerprint of
 * settings that stayed the same.
 */
#include <string>

#include "base/text/debug_quote.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {
namespace {

using base::text::debug_quote;

std::string flag(bool value) { return value ? "true" : "false"; }

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    // The separator goes before each item but the first, so an empty list gives "[]".
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_quote(items[i]);
    return out + "]";
}

template <class T, class Show>
std::string optional_text(const std::optional<T>& value, Show show) {
    // The "Some(...)" around a present value keeps an empty string, or the text None, apart from
    // no value at all.
    return value ? "Some(" + show(*value) + ")" : "None";
}

std::string optional_text(const std::optional<std::string>& value) {
    // The second argument selects the template above; without it this overload would call itself.
    return optional_text(value, [](const std::string& v) { return debug_quote(v); });
}

}  // namespace

std::string ServeArgs::config_fingerprint() const {
    std::string out;
    out += "theme=" + optional_text(theme);
    out += ";theme_dir=" + optional_text(theme_dir);
    out += ";theme_dev=" + flag(theme_dev);
    out += ";dist_dir=" + optional_text(dist_dir);
    out += ";cdn_prefix=" + optional_text(cdn_prefix);
    out += ";base_prefix=" + debug_quote(base_prefix);
    out += ";relative_link=" + flag(relative_link);
    // Unset and empty differ here: no value gives None, an empty list Some([]).
    out += ";start_urls=" + optional_text(start_urls, quoted_list);
    out += ";stop_urls=" + quoted_list(stop_urls);
    out += ";lang=" + optional_text(lang);
    out += ";config=" + optional_text(config, [](const fs::path& p) { return debug_quote(p.native()); });
    out += ";title_selector=" + optional_text(title_selector);
    out += ";publish_map=" + flag(publish_map);
    out += ";nginx_map=" + flag(nginx_map);
    out += ";vercel=" + flag(vercel);
    out += ";export_workers=" + std::to_string(export_workers);
    out += ";ignore_dcard_errors=" + flag(ignore_dcard_errors);
    out += ";auto_fix=" + flag(auto_fix);
    out += ";lazy_img=" + flag(lazy_img);
    out += ";soft_fail=" + flag(soft_fail);
    return out;
}

}  // namespace vantle_publish::serve

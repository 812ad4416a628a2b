/*
 * Reads project and theme settings from YAML, combines them with the project taking precedence,
 * and writes them as JSON. Loading turns the text into a JSON value and then into a record by way
 * of the field tables; the writers below repeat the keys of those tables by hand, so both must
 * change together. Inject items also decide which paths they apply to, keeping their compiled
 * pattern in a shared cell.
 */
#include "vantle_publish_core/config.hpp"

#include <atomic>

#include <fmt/format.h>

#include "base/glob/glob.hpp"
#include "base/json/form.hpp"
#include "base/json/merge_patch.hpp"
#include "base/json/writer.hpp"
#include "base/text/case.hpp"
#include "base/time/time.hpp"
#include "base/yaml/yaml.hpp"
#include "vantle_publish_core/dir_config_json.hpp"

namespace vantle_publish_core::config {

namespace form = base::json::form;
namespace json = base::json;

// The compiled form of `match_path`, null until a glob is first matched. The atomic pointer lets
// the const `is_match_path` fill it while other threads read it.
struct InjectItem::MatcherCell {
    std::atomic<std::shared_ptr<const base::glob::Pattern>> pattern;
};

std::shared_ptr<InjectItem::MatcherCell> InjectItem::new_matcher_cell() { return std::make_shared<MatcherCell>(); }

// The argument carries no data and only selects the overload. The table is built on the first
// call, once even with concurrent callers, and the reference stays valid afterwards.
const form::Record<InjectItem>& form_record(std::type_identity<InjectItem>) {
    static const form::Record<InjectItem> record{"InjectItem",
                                                 {
                                                     form::required<&InjectItem::url>("url"),
                                                     form::optional<&InjectItem::match_path>("match_path"),
                                                 }};
    return record;
}

const form::Record<RedirectItem>& form_record(std::type_identity<RedirectItem>) {
    static const form::Record<RedirectItem> record{"RedirectItem",
                                                   {
                                                       form::required<&RedirectItem::source>("source"),
                                                       form::required<&RedirectItem::destination>("destination"),
                                                       form::optional<&RedirectItem::permanent>("permanent"),
                                                   }};
    return record;
}

const form::Record<ProjectConfig>& form_record(std::type_identity<ProjectConfig>) {
    static const form::Record<ProjectConfig> record{
        "ProjectConfig",
        {
            form::optional<&ProjectConfig::config>("config"),
            form::optional<&ProjectConfig::default_template>("default_template"),
            form::optional<&ProjectConfig::inject_js>("inject_js"),
            form::optional<&ProjectConfig::inject_css>("inject_css"),
            form::optional<&ProjectConfig::redirects>("redirects"),
            form::optional<&ProjectConfig::folders>("folders"),
        }};
    return record;
}

const form::Record<ThemeConfig>& form_record(std::type_identity<ThemeConfig>) {
    static const form::Record<ThemeConfig> record{
        "ThemeConfig",
        {
            form::required<&ThemeConfig::name>("name"),
            form::required<&ThemeConfig::version>("version"),
            form::optional<&ThemeConfig::author>("author"),
            form::required<&ThemeConfig::repository>("repository"),
            form::optional<&ThemeConfig::demo>("demo"),
            form::optional<&ThemeConfig::screenshots>("screenshots"),
            form::optional<&ThemeConfig::config>("config"),
            form::optional<&ThemeConfig::default_template>("default_template"),
            form::optional<&ThemeConfig::folders>("folders"),
        }};
    return record;
}

namespace {

// Failures of either step, broken YAML or a document that does not fit the record, come back under
// the same context text.
template <class Record>
base::Result<Record> load_yaml(std::string_view text, std::string_view context) {
    auto document = base::yaml::parse_json(text);
    if (!document) return std::unexpected(std::move(document.error()).context(std::string(context)));
    // An empty document reads as null. As an empty object it is a valid project config, whose
    // fields are all optional, while a theme config still fails for want of its required name,
    // version and repository.
    if (document->is_null()) *document = json::Object{};
    auto record = form::from_value<Record>(*document);
    if (!record) return std::unexpected(base::Error(form::failure_text(record.error())).context(std::string(context)));
    return std::move(*record);
}

// A string value of `key` in the `config` map, when there is one.
const std::string* config_text(const std::optional<json::Object>& config, std::string_view key) {
    if (!config) return nullptr;
    const auto it = config->find(key);
    // A value of another type, such as a number, counts as absent. The pointer leads into the map,
    // so it is valid only while the config lives unchanged.
    return it != config->end() && it->second.is_string() ? &it->second.as_string() : nullptr;
}

bool has_glob_characters(std::string_view pattern) { return pattern.find_first_of("*?{[") != std::string_view::npos; }

void write_object(json::Writer& w, const json::Object& object) {
    w.begin_object();
    for (const auto& [key, value] : object) w.key(key).value(value);
    w.end_object();
}

template <class Item>
void write_list(json::Writer& w, std::string_view key, const std::optional<std::vector<Item>>& items) {
    // An absent list writes no key, an empty one writes `[]`, so the two stay distinct in the
    // output.
    if (!items) return;
    w.key(key).begin_array();
    for (const auto& item : *items) write_json(w, item);
    w.end_array();
}

void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
    if (text) w.key(key).string(*text);
}

}  // namespace

base::Result<ProjectConfig> load_project_config_str(std::string_view text) {
    return load_yaml<ProjectConfig>(text, "parse project config failed");
}

base::Result<ThemeConfig> load_theme_config_str(std::string_view text) {
    return load_yaml<ThemeConfig>(text, "parse theme config failed");
}

json::Object get_cfg(const PublishConfigs& configs) {
    json::Object merged;
    if (configs.theme && configs.theme->config) merged = *configs.theme->config;
    // As a merge patch, nested objects combine key by key and null removes a key:
    // {"a":1,"b":{"x":1}} patched with {"a":null,"b":{"y":2}} gives {"b":{"x":1,"y":2}}.
    if (configs.project && configs.project->config) json::merge_patch(merged, *configs.project->config);
    return merged;
}

// Looks into the two configs directly and not into the merged one, so a project "timezone" that is
// null or no string falls through to the theme's. An empty string counts as set and is returned.
std::string get_timezone(const PublishConfigs& configs) {
    if (configs.project)
        if (const auto* zone = config_text(configs.project->config, "timezone")) return *zone;
    if (configs.theme)
        if (const auto* zone = config_text(configs.theme->config, "timezone")) return *zone;
    return "Asia/Chongqing";
}

std::optional<FolderMap> effective_folder_maps(const PublishConfigs& configs) {
    // Gives both branches below an object to refer to, so choosing between them copies no folder
    // map.
    static const std::optional<FolderMap> none;
    return dir_config::merge_theme_project_folder_maps(configs.theme ? configs.theme->folders : none,
                                                       configs.project ? configs.project->folders : none);
}

// Taken on the first call and kept for the life of the process, so all URLs stamped by one run
// carry the same fourteen digits. The time is UTC; a fixed text stands in when the format or the
// zone cannot be had.
const std::string& build_timestamp() {
    static const std::string stamp = [] {
        const auto format = base::time::Format::compile("%Y%m%d%H%M%S");
        const auto utc = base::time::in_zone(base::time::now(), base::time::Zone::utc());
        return format && utc ? format->apply(*utc) : std::string("19700101000000");
    }();
    return stamp;
}

// An absent or empty pattern matches every path. One without glob characters must equal the whole
// path, ASCII letter case aside: "/About" matches "/about" but not "/about/x".
base::Result<bool> InjectItem::is_match_path(std::string_view path) const {
    if (!match_path || match_path->empty()) return true;
    const std::string& pattern = *match_path;
    if (!has_glob_characters(pattern)) return base::text::eq_ignore_ascii_case(path, pattern);
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // finished pattern. Two threads may both find the cell empty and compile; their patterns are
    // equal, so whichever store comes last does no harm. The cell does not record which text it
    // was compiled from, so `match_path` must not change once it is filled.
    auto compiled = matcher->pattern.load(std::memory_order_acquire);
    if (!compiled) {
        auto made = base::glob::Pattern::compile(pattern);
        // Nothing is stored on failure, so later calls compile again and report the same error.
        if (!made) return base::err::fail(fmt::format("invalid match path: {}: {}", pattern, made.error().message()));
        compiled = std::make_shared<const base::glob::Pattern>(std::move(*made));
        matcher->pattern.store(compiled, std::memory_order_release);
    }
    return compiled->matches(path);
}

// Keeps a query already there: "a.js" becomes "a.js?t=…" and "a.js?v=1" becomes "a.js?v=1&t=…".
std::string InjectItem::url_with_timestamp() const {
    if (url.find('?') == std::string::npos) return fmt::format("{}?t={}", url, build_timestamp());
    return fmt::format("{}&t={}", url, build_timestamp());
}

void write_json(json::Writer& w, const InjectItem& item) {
    w.begin_object();
    w.key("url").string(item.url);
    w.key("match_path");
    // Written as null when absent, unlike the optional fields of the other records here, which are
    // left out.
    if (item.match_path)
        w.string(*item.match_path);
    else
        w.null();
    w.end_object();
}

void write_json(json::Writer& w, const RedirectItem& item) {
    w.begin_object();
    w.key("source").string(item.source);
    w.key("destination").string(item.destination);
    // False is written; only an absent value drops the key.
    if (item.permanent) w.key("permanent").boolean(*item.permanent);
    w.end_object();
}

void write_json(json::Writer& w, const RewriteItem& item) {
    w.begin_object();
    w.key("source").string(item.source);
    w.key("destination").string(item.destination);
    w.end_object();
}

// Keys come in the order of the field table, and absent fields leave no trace.
void write_json(json::Writer& w, const ProjectConfig& c) {
    w.begin_object();
    if (c.config) write_object(w.key("config"), *c.config);
    write_optional_text(w, "default_template", c.default_template);
    write_list(w, "inject_js", c.inject_js);
    write_list(w, "inject_css", c.inject_css);
    write_list(w, "redirects", c.redirects);
    if (c.folders) dir_config::write_json(w.key("folders"), *c.folders);
    w.end_object();
}

void write_json(json::Writer& w, const ThemeConfig& c) {
    w.begin_object();
    w.key("name").string(c.name);
    w.key("version").string(c.version);
    write_optional_text(w, "author", c.author);
    w.key("repository").string(c.repository);
    write_optional_text(w, "demo", c.demo);
    if (c.screenshots) {
        w.key("screenshots").begin_array();
        for (const auto& s : *c.screenshots) w.string(s);
        w.end_array();
    }
    if (c.config) write_object(w.key("config"), *c.config);
    write_optional_text(w, "default_template", c.default_template);
    if (c.folders) dir_config::write_json(w.key("folders"), *c.folders);
    w.end_object();
}

template <class Record>
std::string to_json(const Record& record) {
    std::string out;
    json::Writer w(out);
    write_json(w, record);
    return out;
}

// The template body is visible only in this source file, so each record type that other files turn
// into JSON text needs its own line here; a missing one shows up as a link error.
template std::string to_json(const ProjectConfig&);
template std::string to_json(const ThemeConfig&);
template std::string to_json(const InjectItem&);
template std::string to_json(const RedirectItem&);
template std::string to_json(const RewriteItem&);

}  // namespace vantle_publish_core::config

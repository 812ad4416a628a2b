/*
 * Turns language-dependent config values into plain text for one language, rewriting the JSON tree
 * in place. A string can refer to a bundle entry through the @i18n: prefix, and an object with a
 * _default key is a set of translations that collapses to one string; arrays and other objects are
 * walked recursively. Config maps and breadcrumb items go through the same recursive function,
 * which builds a path such as nav.items[2] for its log messages. A failed lookup is logged and
 * still leaves a usable string, so callers get no error to handle.
 */
#include "vantle_publish_core/config_i18n.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "vantle_publish_core/dir_config.hpp"

namespace vantle_publish_core::config_i18n {
namespace {

namespace json = base::json;
namespace log = base::log;

constexpr std::string_view kTarget = "vantle_publish_core::config_i18n";
constexpr std::string_view kRefPrefix = "@i18n:";

// Returns a pointer into the config, valid only while that config lives unchanged. A missing
// config, a missing key and a non-string value all give null.
const std::string* string_at(const std::optional<json::Object>& config, std::string_view key) {
    if (!config) return nullptr;
    const auto it = config->find(key);
    return it != config->end() && it->second.is_string() ? &it->second.as_string() : nullptr;
}

const std::string* string_member(const json::Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->second.is_string() ? &it->second.as_string() : nullptr;
}

// The text a translation object collapses to.
std::string pick_translation(const json::Object& object, std::string_view lang, std::string_view default_lang,
                             std::string_view path) {
    // Nested objects are only reported here. The lookup below accepts strings alone, so an object
    // stored under a language key is passed over in favour of the next candidate.
    for (const auto& [key, value] : object)
        if (value.is_object() && key != "_memo" && key != "_default")
            log::event(log::Level::Error, kTarget, "config: nested mapping in translation object, item ignored",
                       {{"path", path}, {"nested_key", key}});
    // With lang "fr" and default_lang "en", the order is fr, en, _default. An empty string counts
    // as found and ends the search.
    for (std::string_view key : {lang, default_lang, std::string_view("_default")}) {
        if (const std::string* text = string_member(object, key)) return *text;
    }
    log::event(log::Level::Warn, kTarget, "translation object pick failed, forcing _default collapse",
               {{"path", path}, {"lang", lang}});
    // The dereference needs _default to be present; the caller checks that before calling. A
    // _default that is not a string is turned into text, so 5 becomes "5" and null becomes "".
    return config_value_as_str(object.find("_default")->second);
}

}  // namespace

// The project setting wins over the theme setting, and a value that is not a string is treated as
// unset. The text is returned as written, without trimming or checking.
std::string raw_default_lang(const config::PublishConfigs& configs) {
    if (configs.project)
        if (const auto* lang = string_at(configs.project->config, "default_lang")) return *lang;
    if (configs.theme)
        if (const auto* lang = string_at(configs.theme->config, "default_lang")) return *lang;
    return std::string(kFallbackLang);
}

void materialize_config_map(json::Object& object, const MaterializeOpts& opts) {
    for (auto& [key, value] : object)
        materialize_config_value_inner(value, opts.lang_bundle.get(), opts.lang, opts.default_lang, key);
}

void materialize_config_value_inner(json::Value& value, const i18n::lang::LangBundle* bundle, std::string_view lang,
                                    std::string_view default_lang, std::string_view path) {
    switch (value.kind()) {
        case json::Kind::String:
            value = resolve_i18n_string_optional(value.as_string(), bundle, lang, default_lang);
            return;
        case json::Kind::Array: {
            auto& items = value.as_array();
            for (std::size_t i = 0; i < items.size(); ++i)
                materialize_config_value_inner(items[i], bundle, lang, default_lang, fmt::format("{}[{}]", path, i));
            return;
        }
        case json::Kind::Object: {
            auto& object = value.as_object();
            // The presence of _default alone makes an object a translation set, so an ordinary
            // config object must not use that key.
            if (object.contains("_default")) {
                // The picked text replaces the whole object and is not resolved again, so an
                // @i18n: reference inside a translation stays as it is. The reference to the old
                // object must not be used after this assignment.
                value = pick_translation(object, lang, default_lang, path);
                return;
            }
            for (auto& [key, member] : object)
                materialize_config_value_inner(member, bundle, lang, default_lang,
                                               path.empty() ? key : fmt::format("{}.{}", path, key));
            return;
        }
        default: return;
    }
}

std::string resolve_i18n_string_optional(std::string_view text, const i18n::lang::LangBundle* bundle,
                                         std::string_view lang, std::string_view default_lang) {
    // Trimming serves only to detect the prefix and cut out the key: " @i18n: nav.home " looks up
    // "nav.home". Each path that keeps the text returns it with its original spaces.
    const std::string_view trimmed = base::text::trim(text);
    if (!trimmed.starts_with(kRefPrefix)) return std::string(text);
    const std::string_view key = base::text::trim(trimmed.substr(kRefPrefix.size()));
    if (key.empty()) {
        log::warn(kTarget, "empty i18n ref key in `{}`", text);
        return std::string(text);
    }
    if (!bundle) {
        log::event(log::Level::Warn, kTarget, "no LangBundle, keeping @i18n ref string", {{"key", key}});
        return std::string(text);
    }
    if (const auto found = bundle->text_with_fallback(key, lang, default_lang)) return std::string(*found);
    log::event(log::Level::Warn, kTarget, "i18n key not found, keeping ref string", {{"key", key}, {"lang", lang}});
    return std::string(text);
}

std::string config_value_as_str(const json::Value& value) { return dir_config::json_value_as_str(value); }

void materialize_breadcrumb_items(std::vector<domain::BreadcrumbItem>& items, const I18nResolveContext& context) {
    const auto* bundle = context.lang_bundle.get();
    for (std::size_t i = 0; i < items.size(); ++i) {
        json::Value title(items[i].title);
        materialize_config_value_inner(title, bundle, context.lang, context.default_lang,
                                       fmt::format("breadcrumb[{}].title", i));
        items[i].title = config_value_as_str(title);
        // An empty url stays empty and needs no lookup.
        if (items[i].url.empty()) continue;
        json::Value url(items[i].url);
        materialize_config_value_inner(url, bundle, context.lang, context.default_lang,
                                       fmt::format("breadcrumb[{}].url", i));
        items[i].url = config_value_as_str(url);
    }
}

}  // namespace vantle_publish_core::config_i18n

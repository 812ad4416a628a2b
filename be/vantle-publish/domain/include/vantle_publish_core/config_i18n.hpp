#pragma once
// Configuration values materialised for one language: "@i18n:key" references become texts of
// the theme's language packs, and translation objects (objects with a "_default" key) collapse
// into the text of the language.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "i18n/lang.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::config_i18n {

inline constexpr std::string_view kFallbackLang = "en_US";

struct MaterializeOpts {
    std::string lang;          // never empty
    std::string default_lang;  // may be empty
    std::shared_ptr<const i18n::lang::LangBundle> lang_bundle;
};

// Made only when the engine has language packs.
struct I18nResolveContext {
    std::string lang;
    std::string default_lang;
    std::shared_ptr<const i18n::lang::LangBundle> lang_bundle;  // never null
};

// The string "default_lang" of the project's `config`, else of the theme's, else "en_US".
std::string raw_default_lang(const config::PublishConfigs& configs);

// Every value of the object (the object itself is never a translation object), with its key as
// the path in log events.
void materialize_config_map(base::json::Object& object, const MaterializeOpts& opts);
void materialize_config_value_inner(base::json::Value& value, const i18n::lang::LangBundle* bundle,
                                    std::string_view lang, std::string_view default_lang, std::string_view path);
// The bundle's text for an "@i18n:key" reference (trimmed), or the text unchanged.
std::string resolve_i18n_string_optional(std::string_view text, const i18n::lang::LangBundle* bundle,
                                         std::string_view lang, std::string_view default_lang);
// Null as "", a text as itself, anything else as its compact JSON text.
std::string config_value_as_str(const base::json::Value& value);
// Titles, and URLs that are not empty, materialised in place.
void materialize_breadcrumb_items(std::vector<domain::BreadcrumbItem>& items, const I18nResolveContext& context);

}  // namespace vantle_publish_core::config_i18n

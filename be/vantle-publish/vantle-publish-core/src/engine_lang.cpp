// The engine's language choice and its cache of materialised configurations.

#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::engine {
namespace {

// An empty text counts as no language, so a request with "" falls through to the site's choice.
std::optional<std::string_view> non_empty(std::optional<std::string_view> text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}

// The requested language, else the site's, else the configured default, else "en_US".
std::string choose_lang(std::optional<std::string_view> requested, const site::SiteConfig& site,
                        const std::string& default_lang) {
    if (const auto lang = non_empty(requested)) return std::string(*lang);
    if (site.lang && !site.lang->empty()) return *site.lang;
    if (!default_lang.empty()) return default_lang;
    return std::string(config_i18n::kFallbackLang);
}

}  // namespace

// Only the answer for a call without a language is cached; a given language, even an empty one, is
// worked out each time.
std::string PublishEngine::get_effective_lang_for_request(std::optional<std::string_view> lang) const {
    if (!lang)
        if (const auto cached = effective_lang_cache_.load()) return *cached;
    std::string chosen = choose_lang(lang, *site(), config_i18n::raw_default_lang(get_configs()));
    if (!lang) effective_lang_cache_.store(std::make_shared<const std::string>(chosen));
    return chosen;
}

config_i18n::MaterializeOpts PublishEngine::build_materialize_opts(std::optional<std::string_view> lang) const {
    std::string default_lang = config_i18n::raw_default_lang(get_configs());
    std::string chosen = choose_lang(lang, *site(), default_lang);
    return {std::move(chosen), std::move(default_lang), lang_bundle()};
}

// Without a language bundle there is nothing to resolve texts against, so no context is made.
std::optional<config_i18n::I18nResolveContext> PublishEngine::build_i18n_context(
    std::optional<std::string_view> lang) const {
    auto opts = build_materialize_opts(lang);
    if (!opts.lang_bundle) return std::nullopt;
    return config_i18n::I18nResolveContext{std::move(opts.lang), std::move(opts.default_lang),
                                           std::move(opts.lang_bundle)};
}

base::json::Object PublishEngine::get_materialized_cfg(std::optional<std::string_view> lang) const {
    return materialized_cfg(lang)->as_object();
}

std::shared_ptr<const base::json::Value> PublishEngine::materialized_cfg(std::optional<std::string_view> lang) const {
    const auto opts = build_materialize_opts(lang);
    // The generation is read before the configurations are merged. The setters store before they
    // bump, so the merged configurations are at least as new as the number they are filed under.
    MaterializedKey key{config_generation(), opts.lang};
    {
        std::shared_lock lock(materialized_cfg_lock_);
        if (const auto it = materialized_cfg_cache_.find(key); it != materialized_cfg_cache_.end()) return it->second;
    }
    // Merging runs without the lock, so other readers go on. Two threads may both build the same
    // key; the later insert replaces the earlier one.
    base::json::Object merged = config::get_cfg(get_configs());
    config_i18n::materialize_config_map(merged, opts);
    auto made = std::make_shared<const base::json::Value>(std::move(merged));
    {
        std::unique_lock lock(materialized_cfg_lock_);
        // With key generation 7, entries of 5 and 6 go, while other languages of 7 stay, as does
        // an 8 that a faster thread has already stored.
        std::erase_if(materialized_cfg_cache_,
                      [&](const auto& entry) { return entry.first.generation < key.generation; });
        materialized_cfg_cache_.insert_or_assign(std::move(key), made);
    }
    return made;
}

}  // namespace vantle_publish_core::engine

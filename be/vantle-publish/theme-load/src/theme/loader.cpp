/*
 * Builds one live template set from a theme folder, optional extension folders and function
 * registrations, and returns it with the language packs and parsed configuration. Steps run in
 * sequence and the first error goes straight back, so a failed load yields no bundle. The holder
 * is filled by the theme, extended by the lower-ranking folders, then overwritten with the
 * functions. Language packs already stored on the engine and images already released stay in place
 * after a failure.
 */
#include "theme/loader.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "base/log/log.hpp"
#include "i18n/source.hpp"
#include "vantle_publish_core/render/vexa_register.hpp"
#include "tpls/text/tpl_dir_source.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::theme::loader {

namespace {

constexpr std::string_view target = "vantle_publish_core::theme::loader";

// ["a", "b"] in the engine's own order.
std::string template_names(const ::vexa::Vexa& engine) {
    std::string out = "[";
    for (const auto& [name, _] : engine.templates) {
        // The text is just the bracket until the first name is in, so its size decides on the
        // comma; no templates give [].
        if (out.size() > 1) out += ", ";
        out += '"' + name + '"';
    }
    return out + "]";
}

// An extension folder loaded without context and merged below what the holder has.
base::Result<void> extend_with(tpls::vexa::SharedVexa& tpls, const std::string& dir, std::string_view what) {
    auto loaded = tpls::text::TplDirSource(dir).load_with_assets(std::nullopt, nullptr);
    if (!loaded)
        return std::unexpected(std::move(loaded.error()).context("load extend " + std::string(what) + " failed"));
    // Logged before the merge, which moves the engine away, so the list still has names the theme
    // will hide.
    base::log::info(target, "extend {} loaded: {}", what, template_names(loaded->vexa));
    if (auto merged = tpls.extend(std::move(loaded->vexa)); !merged) {
        return std::unexpected(std::move(merged.error()).context("init extend " + std::string(what) + " failed"));
    }
    return {};
}

}  // namespace

base::Result<types::ThemeBundle> DefaultThemeLoader::load(const types::ThemeLoadSpec& spec, const host::ThemeHost& host,
                                                          std::shared_ptr<engine::PublishEngine> engine,
                                                          const VexaSetupHook* setup) {
    // Comes before the language packs are stored, so a refused release leaves the engine's packs
    // and generation as they were.
    if (spec.tpl_img_dir) {
        if (auto released = host.dist_img_assets(spec.tpls_dir, *spec.tpl_img_dir, spec.host.dist_dir); !released) {
            return std::unexpected(std::move(released.error()));
        }
    }
    base::log::info(target, "templates dir: {}", spec.tpls_dir);
    base::log::info(target, "manifest dir: {}", spec.manifest_dir);

    const i18n::source::LangSourceDirectory languages(
        std::vector<std::filesystem::path>(spec.i18n_dirs.begin(), spec.i18n_dirs.end()));
    auto lang_bundle = i18n::lang::LangBundle::create(languages);
    if (!lang_bundle) return std::unexpected(std::move(lang_bundle.error()));
    // Not rolled back when a later step fails: the engine then has the new packs while the caller
    // still holds its earlier bundle.
    engine->store_lang_bundle(*lang_bundle);
    engine->bump_config_generation();

    tpls::text::CustomContext custom;
    custom.assets_prefix = spec.cdn_prefix.value_or("");
    custom.data_embed = std::make_shared<const tpls::text::TplDirSource>(spec.tpls_dir);
    custom.extend_dcard_dir = spec.extend_dcard_dir;
    custom.lang_bundle = *lang_bundle;
    tpls::vexa::SharedVexa tpls;
    // Copied, not moved, because the theme load below needs the same context.
    tpls.custom_context = custom;
    const tpls::text::TplDirSource assets(spec.manifest_dir);
    auto theme = tpls::text::TplDirSource(spec.tpls_dir).load_with_assets(custom, &assets);
    if (!theme) return std::unexpected(std::move(theme.error()));
    tpls.init(std::move(theme->vexa), std::move(theme->shared_context));

    // The order sets precedence: the theme is already in, so its page.html hides one from here,
    // and a name in both extension folders comes from this one, not from dcard.
    if (spec.extend_templates_dir) {
        if (auto merged = extend_with(tpls, *spec.extend_templates_dir, "templates"); !merged) {
            return std::unexpected(std::move(merged.error()));
        }
    }
    if (spec.extend_dcard_dir) {
        base::log::info(target, "load extend dcard from: {}", *spec.extend_dcard_dir);
        if (auto merged = extend_with(tpls, *spec.extend_dcard_dir, "dcard"); !merged) {
            return std::unexpected(std::move(merged.error()));
        }
    }

    ::vexa::Vexa functions;
    render::vexa_register::register_vexa_extensions(engine, functions);
    // Runs after the theme API is registered on the same engine. The pointer may be null, but must
    // not point to an empty function, as calling one throws.
    if (setup) {
        if (auto set = (*setup)(engine, functions); !set) return std::unexpected(std::move(set.error()));
    }
    if (auto merged = tpls.overwrite(std::move(functions)); !merged) return std::unexpected(std::move(merged.error()));

    auto live = tpls.try_vexa();
    if (!live) return std::unexpected(std::move(live.error()));
    base::log::info(target, "templates loaded, count: {}, names: {}", (*live)->templates.size(),
                    template_names(**live));

    std::optional<config::ThemeConfig> theme_config;
    // Read last, so bad configuration text fails a load whose templates were fine; without text
    // the field stays empty.
    if (spec.theme_config_yaml) {
        auto parsed = config::load_theme_config_str(*spec.theme_config_yaml);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        theme_config = std::move(*parsed);
    }
    return types::ThemeBundle{std::move(tpls), std::move(theme_config), std::move(*lang_bundle)};
}

}  // namespace vantle_publish_core::theme::loader

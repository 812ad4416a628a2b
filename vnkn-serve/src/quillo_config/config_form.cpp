/*
 * Describes the config structs to the form reader as tables of members and JSON names, and parses
 * the config text with them. The overloads of form_record are told apart by their empty
 * type_identity argument. Reading starts in parse_config_text with the table of QuilloConfig,
 * whose sections have tables of their own here, apart from git. The names match the keys that
 * write_json writes, so a renamed key has to change on both sides.
 */
#include "vnkn_serve/quillo/config.hpp"

namespace vnkn_serve::quillo {

// Every member may be left out, in the object form and at the end of the array form.
const form::Record<PreviewConfig>& form_record(std::type_identity<PreviewConfig>) {
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const form::Record<PreviewConfig> r{"PreviewConfig", {
        form::defaulted<&PreviewConfig::listen>("listen"),
        form::defaulted<&PreviewConfig::base_prefix>("base_prefix"),
        form::defaulted<&PreviewConfig::theme>("theme"),
        form::defaulted<&PreviewConfig::theme_dir>("theme_dir"),
        form::defaulted<&PreviewConfig::lang>("lang"),
        form::defaulted<&PreviewConfig::cdn_prefix>("cdn_prefix"),
        form::defaulted<&PreviewConfig::lazy_img>("lazy_img"),
        form::defaulted<&PreviewConfig::start_urls>("start_urls"),
        form::defaulted<&PreviewConfig::stop_urls>("stop_urls"),
        form::defaulted<&PreviewConfig::copy_dirs>("copy_dirs"),
        form::defaulted<&PreviewConfig::relative_link>("relative_link"),
        form::defaulted<&PreviewConfig::title_selector>("title_selector"),
        form::defaulted<&PreviewConfig::export_workers>("export_workers"),
        form::defaulted<&PreviewConfig::ignore_dcard_errors>("ignore_dcard_errors"),
        form::defaulted<&PreviewConfig::with_publish_map>("with_publish_map"),
        form::defaulted<&PreviewConfig::with_nginx_map>("with_nginx_map"),
        form::defaulted<&PreviewConfig::with_vercel>("with_vercel"),
        form::defaulted<&PreviewConfig::reveal_private_zones>("reveal_private_zones"),
    }};
    return r;
}

const form::Record<PublishConfig>& form_record(std::type_identity<PublishConfig>) {
    // Row order counts for the array form: two elements set branch and path and leave the other
    // three at their defaults.
    static const form::Record<PublishConfig> r{"PublishConfig", {
        form::defaulted<&PublishConfig::branch>("branch"),
        form::defaulted<&PublishConfig::path>("path"),
        form::defaulted<&PublishConfig::listen>("listen"),
        form::defaulted<&PublishConfig::export_before_push>("export_before_push"),
        form::defaulted<&PublishConfig::force_with_lease>("force_with_lease"),
    }};
    return r;
}

const form::Record<QomxNoteConfig>& form_record(std::type_identity<QomxNoteConfig>) {
    static const form::Record<QomxNoteConfig> r{"QomxNoteConfig", {
        form::defaulted<&QomxNoteConfig::sync_subdir>("sync_subdir"),
    }};
    return r;
}

const form::Record<QuilloConfig>& form_record(std::type_identity<QuilloConfig>) {
    // All four sections may be missing, so an empty object parses to a default config.
    static const form::Record<QuilloConfig> r{"QuilloConfig", {
        form::defaulted<&QuilloConfig::preview>("preview"),
        form::defaulted<&QuilloConfig::publish>("publish"),
        form::defaulted<&QuilloConfig::git>("git"),
        form::defaulted<&QuilloConfig::qomx_note>("qomx_note"),
    }};
    return r;
}

std::expected<QuilloConfig, std::string> parse_config_text(std::string_view text) {
    auto config = form::read<QuilloConfig>(text);
    // The reader's fault is turned into text with the help of the input; load then puts the
    // quillo_parse code and the path in front.
    if (!config) return std::unexpected(base::json::describe(text, config.error().fault));
    return std::move(*config);
}

}  // namespace vnkn_serve::quillo

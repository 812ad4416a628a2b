/*
 * Ties the configuration structs to their JSON keys and turns configuration text into a
 * `QuilloConfig`. Each `form_record` overload returns one table, selected by the
 * `std::type_identity` argument, so the reader needs no object of the type to find it. The four
 * configuration tables also name a hand-written section writer, while the table of `QuilloGetOut`
 * has none. Reading therefore follows the rows and writing follows separate code, and the key
 * names in both must agree for a saved value to come back.
 */
#include "quillo_config/config.hpp"
#include "sparse_write.hpp"

namespace vnkn_serve::quillo {

// Every member may be left out, in the object form and at the end of the array form.
const form::Record<PreviewConfig>& form_record(std::type_identity<PreviewConfig>) {
    using P = PreviewConfig;
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid; C++ makes this initialisation happen once even with concurrent first calls. The
    // order of the rows matters too: the array form has no keys, so a new member belongs at the
    // end, or the values of existing arrays would shift to other members.
    static const form::Record<P> r{
        "PreviewConfig",
        {
            form::defaulted<&P::listen>("listen")
                .describe("如 `127.0.0.1:19082`；省略 / 空 → 启动时从 [`PREVIEW_PORT_PROBE_START`] 探测")
                .with_default(),
            form::defaulted<&P::base_prefix>("base_prefix").with_default(),
            form::defaulted<&P::theme>("theme").with_default(),
            form::defaulted<&P::theme_dir>("theme_dir").with_default(),
            form::defaulted<&P::lang>("lang").with_default(),
            form::defaulted<&P::cdn_prefix>("cdn_prefix").with_default(),
            form::defaulted<&P::lazy_img>("lazy_img").with_default(),
            form::defaulted<&P::start_urls>("start_urls").with_default(),
            form::defaulted<&P::stop_urls>("stop_urls")
                .describe("导出时跳过的 URL 前缀（与 CLI `--stop-urls` 一致）。")
                .with_default(),
            form::defaulted<&P::copy_dirs>("copy_dirs")
                .describe("Quillo 扩展：导出完成后复制到 Dist 的相对路径（每项 `src` 或 `src:dest`）。")
                .with_default(),
            form::defaulted<&P::relative_link>("relative_link").with_default(),
            form::defaulted<&P::title_selector>("title_selector").with_default(),
            form::defaulted<&P::export_workers>("export_workers").no_format().no_minimum().with_default(),
            form::defaulted<&P::ignore_dcard_errors>("ignore_dcard_errors").with_default(),
            form::defaulted<&P::with_publish_map>("with_publish_map").with_default(),
            form::defaulted<&P::with_nginx_map>("with_nginx_map").with_default(),
            form::defaulted<&P::with_vercel>("with_vercel").with_default(),
            form::defaulted<&P::reveal_private_zones>("reveal_private_zones")
                .describe("Markdown 预览是否输出默认 exclude tag（含 `private`）并打 `vnkn-private-zone`。")
                .with_default(),
        },
        &form::own_writer<&write_preview_section>};
    return r;
}

const form::Record<PublishConfig>& form_record(std::type_identity<PublishConfig>) {
    using P = PublishConfig;
    // A new row here needs two more edits: a line in `write_publish_section`, and a term in the
    // `publish_written` test that decides whether the section is written at all. Without the
    // second, a configuration that sets just the new member would lose it on saving.
    static const form::Record<P> r{
        {"PublishConfig", "发布配置（产物预览 + 推送）。"},
        {
            form::defaulted<&P::branch>("branch").describe("远程发布分支；空 → `dist`").with_default(),
            form::defaulted<&P::path>("path").describe("仓库内子目录（空=根）").with_default(),
            form::defaulted<&P::listen>("listen")
                .describe("Dist Serve listen；省略 → 从 [`DIST_SERVE_PORT_PROBE_START`] 探测")
                .with_default(),
            form::defaulted<&P::export_before_push>("export_before_push").with_default(),
            form::defaulted<&P::force_with_lease>("force_with_lease").with_default(),
        },
        &form::own_writer<&write_publish_section>};
    return r;
}

const form::Record<QomxNoteConfig>& form_record(std::type_identity<QomxNoteConfig>) {
    // The row accepts any text for the folder. The check against leaving the workspace is made by
    // `validate_quillo_config`, so code that reads a configuration without it can meet a value
    // such as `../x`.
    static const form::Record<QomxNoteConfig> r{
        {"QomxNoteConfig", "QomxNote 同步（工作区意图配置；会话态不进此文件）。"},
        {
            form::defaulted<&QomxNoteConfig::sync_subdir>("sync_subdir")
                .describe("相对 Work-dir 的同步子目录；空 = 工作区根。禁止 `..` 逃逸。")
                .with_default(),
        },
        &form::own_writer<&write_note_section>};
    return r;
}

const form::Record<QuilloConfig>& form_record(std::type_identity<QuilloConfig>) {
    // Joins the three section tables with `git`, the one row without `with_default()`. The writer
    // passes `git` on as a JSON value and looks at nothing inside it, so its inner keys are not
    // bound to any table here.
    static const form::Record<QuilloConfig> r{
        {"QuilloConfig", "磁盘 JSON：key 一律 snake_case；未知字段忽略。"},
        {
            form::defaulted<&QuilloConfig::preview>("preview").with_default(),
            form::defaulted<&QuilloConfig::publish>("publish").describe("发布（Dist Serve / Push）").with_default(),
            form::defaulted<&QuilloConfig::git>("git").describe("Git remote 等；结构由客户端解释"),
            form::defaulted<&QuilloConfig::qomx_note>("qomx_note").describe("QomxNote / Pelmo笔记同步").with_default(),
        },
        &form::own_writer<&write_config>};
    return r;
}

const form::Record<QuilloGetOut>& form_record(std::type_identity<QuilloGetOut>) {
    // All three members are required and no writer of its own is named, so unlike the
    // configuration inside it this answer has no members that are left out at their defaults.
    static const form::Record<QuilloGetOut> r{"QuilloGetOut",
                                              {
                                                  form::required<&QuilloGetOut::path>("path"),
                                                  form::required<&QuilloGetOut::exists>("exists"),
                                                  form::required<&QuilloGetOut::config>("config"),
                                              }};
    return r;
}

// Reads through the `QuilloConfig` table. On failure the caller gets one readable message, made
// from the fault together with the same `text` it was found in; no partly filled configuration is
// returned.
std::expected<QuilloConfig, std::string> parse_config_text(std::string_view text) {
    auto config = form::read<QuilloConfig>(text);
    if (!config) return std::unexpected(base::json::describe(text, config.error().fault));
    // `config` is a local `std::expected`, so the value is moved out of it instead of copying
    // every string and list.
    return std::move(*config);
}

}  // namespace vnkn_serve::quillo

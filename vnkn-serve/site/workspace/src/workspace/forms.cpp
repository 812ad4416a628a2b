/*
 * Ties the JSON keys of the workspace request forms to the struct members they fill, along with
 * the descriptions some of them carry. The std::type_identity argument holds no data: it lets
 * overload resolution pick the table from the form's type. The tables are function-local statics,
 * built on the first call and handed out by const reference afterwards, so callers share them and
 * may keep the reference. Entry order matters as well as the names, because a form can also be
 * given as an array and its elements are then matched by position.
 */
#include "workspace/forms.hpp"

namespace vnkn_serve::workspace::posts {

// `recursive` and `includeDraft` may be left off an array, but the nullable elements after them
// must be reached.
const form::Record<WorkspacePostsForm>& form_record(std::type_identity<WorkspacePostsForm>) {
    using F = WorkspacePostsForm;
    // Initialisation of a local static runs once even when several threads make the first call
    // together. Keep new entries behind the present ones: putting one between "dir" and
    // "recursive", for example, would shift the elements of a form sent as an array.
    static const form::Record<F> r{
        {"WorkspacePostsForm", "`FetchPostsArgs` 的宿主可见子集。无 Base / 多站参数（对齐 Plan §9.1）。"},
        {
            form::required<&F::work_dir>("workDir"),
            form::optional<&F::dir>("dir").describe("逻辑目录，如 `/cook/`；缺省为全库"),
            form::defaulted<&F::recursive>("recursive").describe("是否递归子目录"),
            form::defaulted<&F::include_draft>("includeDraft").describe("是否含 draft"),
            form::optional<&F::tags>("tags").describe("标签过滤，多个标签为 AND 语义"),
            form::optional<&F::offset>("offset").no_format(),
            form::optional<&F::limit>("limit").no_format(),
            form::optional<&F::order_by>("orderBy").describe("`default` | `updated_at` | `created_at` | `title`"),
            form::optional<&F::order_direction>("orderDirection").describe("`asc` | `desc`"),
        }};
    return r;
}

}  // namespace vnkn_serve::workspace::posts

namespace vnkn_serve::workspace::completion {

// The strings are the spellings clients send, so renaming an enumerator is harmless while changing
// a string breaks callers. An enumerator added to the enum needs its own row here before a client
// can name it: "md-link" reaches CompletionLinkKind::MdLink through this table alone.
const form::Variants<CompletionLinkKind>& form_variants(std::type_identity<CompletionLinkKind>) {
    static const form::Variants<CompletionLinkKind> v{
        {"CompletionLinkKind", "链接补全通道（与前端向前匹配权威一致）。"},
        {
            {"wiki", CompletionLinkKind::Wiki},
            {"md-link", CompletionLinkKind::MdLink},
            {"md-image", CompletionLinkKind::MdImage},
        }};
    return v;
}

// Just the directory and the keyword have to be present. The kind is declared as defaulted instead
// of required so that a request without it is still accepted, whereas fromFile and pos are
// optional values that may be absent altogether.
const form::Record<CompletionLinkForm>& form_record(std::type_identity<CompletionLinkForm>) {
    static const form::Record<CompletionLinkForm> r{
        "CompletionLinkForm",
        {
            form::required<&CompletionLinkForm::work_dir>("workDir"),
            form::required<&CompletionLinkForm::keyword>("keyword"),
            form::optional<&CompletionLinkForm::from_file>("fromFile"),
            form::optional<&CompletionLinkForm::pos>("pos").no_format(),
            form::defaulted<&CompletionLinkForm::kind>("kind").describe(
                "缺省时按 keyword 形状猜测（旧客户端过渡）；新前端必须传。"),
        }};
    return r;
}

// Shares its first three keys, in the same order, with CompletionLinkForm, but takes no position
// and no kind.
const form::Record<CompletionAttrsForm>& form_record(std::type_identity<CompletionAttrsForm>) {
    static const form::Record<CompletionAttrsForm> r{"CompletionAttrsForm",
                                                     {
                                                         form::required<&CompletionAttrsForm::work_dir>("workDir"),
                                                         form::required<&CompletionAttrsForm::keyword>("keyword"),
                                                         form::optional<&CompletionAttrsForm::from_file>("fromFile"),
                                                     }};
    return r;
}

}  // namespace vnkn_serve::workspace::completion

namespace vnkn_serve::workspace::link_resolve {

// The three keys must be present, yet that does not rule out blank text: resolve_link trims
// fromFile and raw itself and answers "from_file" or "raw" when nothing is left. A raw value of
// two spaces therefore gets past a presence check and fails there with "empty link".
const form::Record<ResolveLinkForm>& form_record(std::type_identity<ResolveLinkForm>) {
    static const form::Record<ResolveLinkForm> r{
        "ResolveLinkForm",
        {
            form::required<&ResolveLinkForm::work_dir>("workDir"),
            form::required<&ResolveLinkForm::from_file>("fromFile"),
            form::required<&ResolveLinkForm::raw>("raw").describe(
                "Wikilink target、`[text](url)` 的 url，或 `#anchor`（同页锚点）。"),
        }};
    return r;
}

}  // namespace vnkn_serve::workspace::link_resolve

namespace vnkn_serve::workspace::backlinks {

// The directory and the target file are required; the fragment may be left out, which is a
// different state from an empty string.
const form::Record<BacklinksForm>& form_record(std::type_identity<BacklinksForm>) {
    static const form::Record<BacklinksForm> r{"BacklinksForm",
                                               {
                                                   form::required<&BacklinksForm::work_dir>("workDir"),
                                                   form::required<&BacklinksForm::target_file>("targetFile"),
                                                   form::optional<&BacklinksForm::fragment>("fragment"),
                                               }};
    return r;
}

}  // namespace vnkn_serve::workspace::backlinks

namespace vnkn_serve::httpd {

// Both keys are required, since the metadata lookup is for one file within one workspace and has
// no meaning for the workspace as a whole.
const form::Record<WorkspaceMetaForm>& form_record(std::type_identity<WorkspaceMetaForm>) {
    static const form::Record<WorkspaceMetaForm> r{"WorkspaceMetaForm",
                                                   {
                                                       form::required<&WorkspaceMetaForm::work_dir>("workDir"),
                                                       form::required<&WorkspaceMetaForm::path>("path"),
                                                   }};
    return r;
}

// Leaving out the path asks for the whole workspace. That absence is kept as an empty optional
// down to the lint cache, where it is a key of its own beside the keys of single files.
const form::Record<WorkspaceLintForm>& form_record(std::type_identity<WorkspaceLintForm>) {
    static const form::Record<WorkspaceLintForm> r{"WorkspaceLintForm",
                                                   {
                                                       form::required<&WorkspaceLintForm::work_dir>("workDir"),
                                                       form::optional<&WorkspaceLintForm::path>("path"),
                                                   }};
    return r;
}

// A fix has to name its workspace and its scope. The issue ids, paths, dry-run flag and skipped
// paths are declared as defaulted, so a client sends just those that matter for the chosen scope.
const form::Record<WorkspaceLintFixForm>& form_record(std::type_identity<WorkspaceLintFixForm>) {
    using F = WorkspaceLintFixForm;
    static const form::Record<F> r{"WorkspaceLintFixForm",
                                   {
                                       form::required<&F::work_dir>("workDir"),
                                       form::required<&F::scope>("scope"),
                                       form::defaulted<&F::issue_ids>("issueIds"),
                                       form::defaulted<&F::paths>("paths"),
                                       form::defaulted<&F::dry_run>("dryRun"),
                                       form::defaulted<&F::skip_paths>("skipPaths"),
                                   }};
    return r;
}

}  // namespace vnkn_serve::httpd

/*
 * Tells, for the workspace's answer records, which member goes under which key and which keys may
 * be absent. The std::type_identity argument carries no data and only selects the overload;
 * argument-dependent lookup finds it through the record type, which is why the overloads sit in
 * the namespaces of their records. The tables are function-local statics, built on the first call,
 * safely even when threads race for it, and then shared by reference. Clients read the keys as
 * spelled here, so renaming one breaks them even though the C++ side still builds.
 */
#include "workspace/records.hpp"

namespace vnkn_serve::workspace {

// The keys workDir, indexGeneration and postCount come back in the status record below; keep the
// spellings in step, so that a client can read both answers alike.
const form::Record<WorkspaceOpenOut>& form_record(std::type_identity<WorkspaceOpenOut>) {
    using R = WorkspaceOpenOut;
    // The member is a template argument and the key a plain string: a renamed member stops the
    // build, while a mistyped key goes unnoticed by the compiler.
    static const form::Record<R> r{"WorkspaceOpenOut",
                                   {
                                       form::required<&R::work_dir>("workDir"),
                                       form::required<&R::index_generation>("indexGeneration"),
                                       form::required<&R::post_count>("postCount").no_format(),
                                   }};
    return r;
}

// Only previewUrl is optional. The state of the preview has two required flags of its own, so a
// client need not guess it from whether an address is there.
const form::Record<WorkspaceStatusOut>& form_record(std::type_identity<WorkspaceStatusOut>) {
    using R = WorkspaceStatusOut;
    static const form::Record<R> r{"WorkspaceStatusOut",
                                   {
                                       form::required<&R::ready>("ready"),
                                       form::required<&R::work_dir>("workDir"),
                                       form::required<&R::index_generation>("indexGeneration"),
                                       form::required<&R::post_count>("postCount").no_format(),
                                       form::required<&R::preview_ready>("previewReady"),
                                       form::required<&R::preview_active>("previewActive"),
                                       form::optional<&R::preview_url>("previewUrl"),
                                   }};
    return r;
}

// A false "reloaded" means the configuration had not changed and nothing was rebuilt. After a
// rebuild the client should take the address from previewUrl: the old port is kept where possible,
// but a retry may have moved to another one.
const form::Record<WorkspaceReloadOut>& form_record(std::type_identity<WorkspaceReloadOut>) {
    using R = WorkspaceReloadOut;
    // The describe texts are data in the table, not comments; editing them changes what the record
    // says about its fields.
    static const form::Record<R> r{
        "WorkspaceReloadOut",
        {
            form::required<&R::reloaded>("reloaded").describe("是否真的重建了会话（`false` = 配置未变，空操作）"),
            form::optional<&R::preview_url>("previewUrl")
                .describe("重建后仍在跑的预览地址；重建会沿用原端口，重试换端口时由这里回传"),
        }};
    return r;
}

// The preview field holds the whole answer of the preview start that ends reset_workspace. It can
// be required because a reset whose preview fails to start answers with an error instead of this
// record.
const form::Record<WorkspaceResetOut>& form_record(std::type_identity<WorkspaceResetOut>) {
    using R = WorkspaceResetOut;
    static const form::Record<R> r{"WorkspaceResetOut",
                                   {
                                       form::required<&R::work_dir>("workDir"),
                                       form::required<&R::preview>("preview"),
                                   }};
    return r;
}

}  // namespace vnkn_serve::workspace

namespace vnkn_serve::workspace::posts {

// The fields are those of the basic post data that fetch_posts copies. All of them are required,
// so a post with an empty summary or no tags still has those keys. The logical path is relative to
// the workspace folder.
const form::Record<WorkspacePostItem>& form_record(std::type_identity<WorkspacePostItem>) {
    using R = WorkspacePostItem;
    static const form::Record<R> r{
        "WorkspacePostItem",
        {
            form::required<&R::id>("id"),
            form::required<&R::title>("title"),
            form::required<&R::logical_path>("logicalPath").describe("相对 Work-dir 的逻辑路径"),
            form::required<&R::dir>("dir"),
            form::required<&R::slug>("slug"),
            form::required<&R::summary>("summary"),
            form::required<&R::created_at>("createdAt"),
            form::required<&R::updated_at>("updatedAt"),
            form::required<&R::draft>("draft"),
            form::required<&R::tags>("tags"),
            form::required<&R::weight>("weight"),
        }};
    return r;
}

// The items are one page, while the total comes from the index, so a client must not take one for
// the length of the other. The generation lets it match this list against the "index" events of
// the server's event stream.
const form::Record<WorkspacePostsOut>& form_record(std::type_identity<WorkspacePostsOut>) {
    using R = WorkspacePostsOut;
    static const form::Record<R> r{"WorkspacePostsOut",
                                   {
                                       form::required<&R::total>("total").no_format(),
                                       form::required<&R::items>("items"),
                                       form::required<&R::index_generation>("indexGeneration")
                                           .describe("结果对应的索引代际，便于客户端与 SSE `index` 事件对账"),
                                   }};
    return r;
}

}  // namespace vnkn_serve::workspace::posts

namespace vnkn_serve::workspace::lint {

// The line is required but the span is not, so a client must be able to mark a whole line. The end
// column is 1-based and exclusive: a link written [[a]] that starts at column 5 covers columns 5
// to 9 and has the end column 10. The four optional fields are all marked omit_empty.
const form::Record<LintIssueOut>& form_record(std::type_identity<LintIssueOut>) {
    using R = LintIssueOut;
    static const form::Record<R> r{"LintIssueOut",
                                   {
                                       form::required<&R::id>("id"),
                                       form::required<&R::code>("code"),
                                       form::required<&R::severity>("severity"),
                                       form::required<&R::path>("path"),
                                       form::required<&R::line>("line"),
                                       form::optional<&R::column>("column").omit_empty(),
                                       form::optional<&R::end_column>("endColumn")
                                           .describe("1-based exclusive end column（内链 `[[...]]` span）")
                                           .omit_empty(),
                                       form::required<&R::message>("message"),
                                       form::optional<&R::raw>("raw").omit_empty(),
                                       form::required<&R::fixable>("fixable"),
                                       form::optional<&R::fix_preview>("fixPreview").omit_empty(),
                                   }};
    return r;
}

// The path stands both here and in each issue, so an issue taken out of its group still names its
// file.
const form::Record<LintFileResultOut>& form_record(std::type_identity<LintFileResultOut>) {
    static const form::Record<LintFileResultOut> r{"LintFileResultOut",
                                                   {
                                                       form::required<&LintFileResultOut::path>("path"),
                                                       form::required<&LintFileResultOut::issues>("issues"),
                                                   }};
    return r;
}

// An issue has its severity and its fixable flag in separate fields, so fixable is not a third
// class beside errors and warnings, and the three counts must not be added up.
const form::Record<LintSummaryOut>& form_record(std::type_identity<LintSummaryOut>) {
    static const form::Record<LintSummaryOut> r{"LintSummaryOut",
                                                {
                                                    form::required<&LintSummaryOut::errors>("errors"),
                                                    form::required<&LintSummaryOut::warnings>("warnings"),
                                                    form::required<&LintSummaryOut::fixable>("fixable"),
                                                }};
    return r;
}

// The key is "generation" here, not "indexGeneration" as in the post listing and the backlinks; a
// client that shares its reading code between them has to allow for that.
const form::Record<WorkspaceLintOutSchema>& form_record(std::type_identity<WorkspaceLintOutSchema>) {
    using R = WorkspaceLintOutSchema;
    static const form::Record<R> r{"WorkspaceLintOutSchema",
                                   {
                                       form::required<&R::generation>("generation"),
                                       form::required<&R::files>("files"),
                                       form::required<&R::summary>("summary"),
                                   }};
    return r;
}

// An entry may name no single issue, so the path and the reason have to be understandable without
// issueId.
const form::Record<LintFixSkippedOut>& form_record(std::type_identity<LintFixSkippedOut>) {
    using R = LintFixSkippedOut;
    static const form::Record<R> r{"LintFixSkippedOut",
                                   {
                                       form::required<&R::path>("path"),
                                       form::optional<&R::issue_id>("issueId").omit_empty(),
                                       form::required<&R::reason>("reason"),
                                   }};
    return r;
}

// Fixed counts and skipped entries stand side by side, so a partly done fix is an ordinary answer
// and not an error. A client has to look at the skipped list before it reports full success. The
// lint field comes in the same answer, which spares it a second request.
const form::Record<WorkspaceLintFixOutSchema>& form_record(std::type_identity<WorkspaceLintFixOutSchema>) {
    using R = WorkspaceLintFixOutSchema;
    static const form::Record<R> r{"WorkspaceLintFixOutSchema",
                                   {
                                       form::required<&R::fixed_files>("fixedFiles"),
                                       form::required<&R::fixed_issues>("fixedIssues"),
                                       form::required<&R::skipped>("skipped"),
                                       form::required<&R::lint>("lint"),
                                   }};
    return r;
}

}  // namespace vnkn_serve::workspace::lint

namespace vnkn_serve::workspace::backlinks {

// The fragment is optional but not marked omit_empty, unlike the optional fields of the lint
// records. The two markings are not interchangeable, so carry the difference over when fields are
// copied between tables.
const form::Record<BacklinkItemOut>& form_record(std::type_identity<BacklinkItemOut>) {
    using R = BacklinkItemOut;
    static const form::Record<R> r{"BacklinkItemOut",
                                   {
                                       form::required<&R::source_path>("sourcePath"),
                                       form::required<&R::line>("line"),
                                       form::required<&R::raw>("raw"),
                                       form::optional<&R::fragment>("fragment"),
                                       form::required<&R::snippet>("snippet"),
                                   }};
    return r;
}

// Has the same three keys as the post listing. The generation tells a client which state of the
// index the links were read from, so it can drop a list that a later index change has overtaken.
const form::Record<BacklinksOut>& form_record(std::type_identity<BacklinksOut>) {
    using R = BacklinksOut;
    static const form::Record<R> r{"BacklinksOut",
                                   {
                                       form::required<&R::index_generation>("indexGeneration"),
                                       form::required<&R::total>("total").no_format(),
                                       form::required<&R::items>("items"),
                                   }};
    return r;
}

}  // namespace vnkn_serve::workspace::backlinks

namespace vnkn_serve::workspace::completion {

// Only the uri is certain to be there; a client that shows captions needs the uri to fall back on.
const form::Record<CompletionItem>& form_record(std::type_identity<CompletionItem>) {
    static const form::Record<CompletionItem> r{"CompletionItem",
                                                {
                                                    form::required<&CompletionItem::uri>("uri"),
                                                    form::optional<&CompletionItem::caption>("caption"),
                                                }};
    return r;
}

// The list is wrapped in an object instead of being a bare array, so a further key can be added
// without changing the shape that clients already read.
const form::Record<CompletionLinkOut>& form_record(std::type_identity<CompletionLinkOut>) {
    static const form::Record<CompletionLinkOut> r{"CompletionLinkOut",
                                                   {
                                                       form::required<&CompletionLinkOut::items>("items"),
                                                   }};
    return r;
}

// Same shape as the link completion's answer, but overloads are chosen by type, so this record
// needs its own table, and a key added to one does not appear in the other.
const form::Record<CompletionAttrsOut>& form_record(std::type_identity<CompletionAttrsOut>) {
    static const form::Record<CompletionAttrsOut> r{"CompletionAttrsOut",
                                                    {
                                                        form::required<&CompletionAttrsOut::items>("items"),
                                                    }};
    return r;
}

}  // namespace vnkn_serve::workspace::completion

namespace vnkn_serve::workspace::link_resolve {

// All three are optional because their combination tells the kind of link. An anchor in the same
// page, such as "#intro", has only the fragment "intro"; an outside link has externalUrl and no
// path; a link to another file has a path, with a fragment if one was written. A missing path is
// therefore no sign of failure, and a client should look at externalUrl before it treats the link
// as one in the same page.
const form::Record<ResolveLinkOut>& form_record(std::type_identity<ResolveLinkOut>) {
    using R = ResolveLinkOut;
    static const form::Record<R> r{
        "ResolveLinkOut",
        {
            form::optional<&R::path>("path").describe("Work-dir 相对路径；同页纯锚点或外链时为 `None`。"),
            form::optional<&R::fragment>("fragment").describe("目标页内锚点 id（来自 `#fragment`）。"),
            form::optional<&R::external_url>("externalUrl")
                .describe("外链 URL（`http(s)://`）；客户端应交给系统浏览器。"),
        }};
    return r;
}

}  // namespace vnkn_serve::workspace::link_resolve

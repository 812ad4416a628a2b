#include "vnkn_serve/httpd/route_table.hpp"

#include <fmt/format.h>

#include "vnkn_serve/docx/forms.hpp"
#include "vnkn_serve/find/forms.hpp"
#include "vnkn_serve/git/forms.hpp"
#include "vnkn_serve/app_meta.hpp"
#include "vnkn_serve/httpd/bare_records.hpp"
#include "vnkn_serve/httpd/docx_routes.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"
#include "vnkn_serve/httpd/success_envelopes.hpp"
#include "vnkn_serve/httpd/fs_forms.hpp"
#include "vnkn_serve/httpd/fs_routes.hpp"
#include "vnkn_serve/httpd/git_routes.hpp"
#include "vnkn_serve/httpd/log_routes.hpp"
#include "vnkn_serve/httpd/quillo_routes.hpp"
#include "vnkn_serve/httpd/service_routes.hpp"
#include "vnkn_serve/httpd/workdir_routes.hpp"
#include "vnkn_serve/lumora/forms.hpp"
#include "vnkn_serve/md_links/forms.hpp"
#include "vnkn_serve/pdf/forms.hpp"
#include "vnkn_serve/preview/forms.hpp"
#include "vnkn_serve/publish/forms.hpp"
#include "vnkn_serve/render/forms.hpp"
#include "vnkn_serve/theme/forms.hpp"
#include "vnkn_serve/workspace/forms.hpp"

namespace vnkn_serve::httpd {

namespace {

namespace form = base::json::form;

template <class T>
const form::ComponentDesc* component_of() {
    return &form::component<T>();
}

// 200 with the success envelope (or bare record) `Ok`, and the error envelope `Err` under
// `error_status`.
template <class Ok, class Err>
std::vector<DocResponse> envelopes(unsigned error_status = 400) {
    return {{200, {}, component_of<Ok>()}, {error_status, {}, component_of<Err>()}};
}

// 200 with `Ok` alone.
template <class Ok>
std::vector<DocResponse> answered() {
    return {{200, {}, component_of<Ok>()}};
}

// A stream: 200 with its text, no content, no error.
std::vector<DocResponse> stream(std::string_view text) { return {{200, text}}; }

// The raw routes: the bytes, then 404 and 400 with ErrFs.
std::vector<DocResponse> raw_bytes(std::string_view text) {
    return {{200, text}, {404, {}, component_of<ErrFs>()}, {400, {}, component_of<ErrFs>()}};
}

Route get(std::string_view path, std::string_view name, RouteHandler handler, std::vector<DocResponse> docs) {
    return Route{Method::Get, path, name, Input::None, {}, false, Exec::Io, std::move(handler), std::move(docs)};
}

// A route whose handler belongs to a subsystem that is not built yet.
Route pending(Method method, std::string_view path, std::string_view name, Input input, std::string_view form,
              bool uses_state, std::vector<DocResponse> docs) {
    return Route{method,
                 path,
                 name,
                 input,
                 form,
                 uses_state,
                 Exec::Blocking,
                 [name](const Call&) { return not_implemented(name); },
                 std::move(docs)};
}

// A POST route whose handler is not built yet but whose form is: the body is read into the form
// first, so refusals are already those of the finished route.
template <class F>
Route post(std::string_view path, std::string_view name, bool uses_state, std::vector<DocResponse> docs) {
    const auto& table = form_record(std::type_identity<F>{});
    Route route{Method::Post,
                path,
                name,
                Input::JsonBody,
                table.name(),
                uses_state,
                Exec::Blocking,
                [name](const Call& call) { return with_form<F>(call, [name](F) { return not_implemented(name); }); },
                std::move(docs)};
    route.form_table = &table;
    return route;
}

// A POST route with a JSON form whose handler works without the shared state.
template <class F>
Route form_route(std::string_view path, std::string_view name, Exec exec, RouteHandler handler,
                 std::vector<DocResponse> docs) {
    const auto& table = form_record(std::type_identity<F>{});
    Route route{Method::Post, path, name, Input::JsonBody, table.name(), false, exec, std::move(handler), std::move(docs)};
    route.form_table = &table;
    return route;
}

// The query parameters of a route: the fields of its query record, with their texts in field order.
std::vector<DocParam> query_params(const form::RecordDesc& query, std::initializer_list<std::string_view> texts) {
    std::vector<DocParam> params;
    auto text = texts.begin();
    for (const auto& f : query.fields()) params.push_back({f.key, "query", text != texts.end() ? *text++ : ""});
    return params;
}

// The path parameters of a route: the braces of its pattern ("{*rel}" names "rel"), with their
// texts in pattern order.
std::vector<DocParam> path_params(std::string_view pattern, std::initializer_list<std::string_view> texts) {
    std::vector<DocParam> params;
    auto text = texts.begin();
    for (auto open = pattern.find('{'); open != std::string_view::npos; open = pattern.find('{', open + 1)) {
        const auto close = pattern.find('}', open);
        if (close == std::string_view::npos) break;
        std::string_view name = pattern.substr(open + 1, close - open - 1);
        if (name.starts_with('*')) name.remove_prefix(1);
        params.push_back({name, "path", text != texts.end() ? *text++ : ""});
    }
    return params;
}

using git::forms::GitWorkDirForm;
namespace gf = git::forms;

std::vector<Route> build_table() {
    using namespace workspace;
    std::vector<Route> t;
    t.push_back(get("/state/ping", "ping", ping, {{200, {}, nullptr, "text/plain"}}));
    t.push_back(get("/meta", "app_meta", app_meta, answered<build_meta::AppMetaOut>()));
    t.push_back(form_route<ResolveWorkDirForm>("/workdir/resolve", "resolve_workdir", Exec::Blocking, resolve_workdir,
                                               envelopes<AppResponseResolve, AppResponseErr>()));
    t.push_back(form_route<WorkdirInitForm>("/workdir/init", "workdir_init", Exec::Blocking, workdir_init,
                                            envelopes<OkEmpty, AppResponseInitErr>()));
    t.push_back(get("/workspace/log/sse", "workspace_log_sse", workspace_log_sse, stream("SSE stream of workspace log lines")));
    t.push_back(get("/workspace/log/snapshot", "workspace_log_snapshot", workspace_log_snapshot, answered<OutputLogSnapshotOut>()));
    t.push_back(get("/preview/log/sse", "preview_log_sse", preview_log_sse, stream("SSE stream of preview log lines")));
    t.push_back(get("/preview/log/snapshot", "preview_log_snapshot", preview_log_snapshot, answered<OutputLogSnapshotOut>()));
    t.push_back(get("/export/log/sse", "export_log_sse", export_log_sse, stream("SSE stream of export log lines")));
    t.push_back(get("/export/log/snapshot", "export_log_snapshot", export_log_snapshot, answered<OutputLogSnapshotOut>()));
    t.push_back(get("/git/log/sse", "git_log_sse", git_log_sse, stream("SSE stream of git log lines")));
    t.push_back(get("/git/log/snapshot", "git_log_snapshot", git_log_snapshot, answered<OutputLogSnapshotOut>()));
    t.push_back(get("/publish/log/sse", "publish_log_sse", publish_log_sse, stream("SSE stream of publish log lines")));
    t.push_back(get("/publish/log/snapshot", "publish_log_snapshot", publish_log_snapshot, answered<OutputLogSnapshotOut>()));
    t.push_back(post<publish::serve::PublishServeStartForm>("/publish/serve/start", "publish_serve_start", true,
                                                            envelopes<OkPublishServeStart, ErrWorkspace>()));
    t.push_back(post<publish::serve::PublishServeStopForm>("/publish/serve/stop", "publish_serve_stop", true,
                                                           envelopes<OkEmpty, ErrWorkspace>()));
    t.push_back(post<PublishWorkDirForm>("/publish/serve/status", "publish_serve_status", true,
                                         envelopes<OkPublishServeStatus, ErrWorkspace>()));
    t.push_back(post<publish::push::PublishPushForm>("/publish/push", "publish_push", true, envelopes<OkPublishPush, ErrWorkspace>()));
    t.push_back(post<PublishWorkDirForm>("/publish/push/cancel", "publish_push_cancel", false, envelopes<OkEmpty, ErrWorkspace>()));
    t.push_back(post<PublishHistoryForm>("/publish/history", "publish_history", false, envelopes<OkPublishHistory, ErrWorkspace>()));
    t.push_back(post<GitWorkDirForm>("/workspace/open", "workspace_open", true, envelopes<OkWorkspaceOpen, ErrWorkspace>()));
    t.push_back(post<GitWorkDirForm>("/workspace/close", "workspace_close", true, envelopes<OkEmpty, ErrWorkspace>()));
    t.push_back(post<GitWorkDirForm>("/workspace/status", "workspace_status", true, envelopes<OkWorkspaceStatus, ErrWorkspace>()));
    t.push_back(post<GitWorkDirForm>("/workspace/reset", "workspace_reset", true, envelopes<OkWorkspaceReset, ErrWorkspace>()));
    t.push_back(post<GitWorkDirForm>("/workspace/reload", "workspace_reload", true, envelopes<OkWorkspaceReload, ErrWorkspace>()));
    t.push_back(post<GitWorkDirForm>("/workspace/events/sse", "workspace_events_sse", true, stream("SSE stream of WorkspaceEvent")));
    t.back().event = component_of<WorkspaceEventOut>();
    t.push_back(post<WorkspaceMetaForm>("/workspace/meta", "workspace_meta", true, envelopes<OkWorkspaceMeta, ErrWorkspace>()));
    t.push_back(post<posts::WorkspacePostsForm>("/workspace/posts", "workspace_posts", true, envelopes<OkWorkspacePosts, ErrWorkspace>()));
    t.push_back(post<WorkspaceLintForm>("/workspace/lint", "workspace_lint", true, envelopes<OkWorkspaceLint, ErrWorkspace>()));
    t.push_back(post<WorkspaceLintFixForm>("/workspace/lint/fix", "workspace_lint_fix", true,
                                           envelopes<OkWorkspaceLintFix, ErrWorkspace>()));
    t.push_back(post<completion::CompletionLinkForm>("/workspace/completion/link", "workspace_completion_link", true,
                                                     envelopes<OkCompletionLink, ErrWorkspace>()));
    t.push_back(post<completion::CompletionAttrsForm>("/workspace/completion/attrs", "workspace_completion_attrs", true,
                                                      envelopes<OkCompletionAttrs, ErrWorkspace>()));
    t.push_back(post<link_resolve::ResolveLinkForm>("/workspace/link/resolve", "workspace_resolve_link", true,
                                                    envelopes<OkResolveLink, ErrWorkspace>()));
    t.push_back(post<backlinks::BacklinksForm>("/workspace/backlinks", "workspace_backlinks", true,
                                               envelopes<OkBacklinks, ErrWorkspace>()));
    t.push_back(post<preview::PreviewStartForm>("/preview/start", "preview_start", true, envelopes<OkPreviewStart, ErrWorkspace>()));
    t.push_back(post<preview::PreviewStopForm>("/preview/stop", "preview_stop", true, envelopes<OkEmpty, ErrWorkspace>()));
    t.push_back(post<preview::PreviewExportForm>("/preview/export", "preview_export", true, envelopes<OkPreviewExport, ErrWorkspace>()));
    t.push_back(post<preview::PreviewExportCancelForm>("/preview/export/cancel", "preview_export_cancel", true,
                                                       envelopes<OkEmpty, ErrWorkspace>()));
    t.push_back(form_route<QuilloGetForm>("/quillo/get", "quillo_get", Exec::Blocking, quillo_get, envelopes<OkQuilloGet, ErrFs>()));
    t.push_back(form_route<QuilloPutForm>("/quillo/put", "quillo_put", Exec::Blocking, quillo_put, envelopes<OkQuilloGet, ErrFs>()));
    // The catalogue's failure is documented under 502; the route answers it with 400.
    t.push_back(pending(Method::Get, "/theme/catalog", "theme_catalog", Input::None, {}, false,
                        envelopes<OkThemeCatalog, ErrFs>(502)));
    t.push_back(post<ThemeExistsForm>("/theme/exists", "theme_exists", false, envelopes<OkThemeExists, ErrFs>()));
    t.push_back(form_route<ListDirForm>("/fs/list", "fs_list", Exec::Blocking, fs_list, envelopes<OkList, ErrFs>()));
    t.push_back(form_route<ReadFileForm>("/fs/read", "fs_read", Exec::Blocking, fs_read, envelopes<OkFile, ErrFs>()));
    t.push_back(form_route<WriteFileForm>("/fs/write", "fs_write", Exec::Blocking, fs_write, envelopes<OkFile, ErrFs>()));
    t.push_back(form_route<CreateItemForm>("/fs/create", "fs_create", Exec::Blocking, fs_create, envelopes<OkEntry, ErrFs>()));
    t.push_back(form_route<RenameItemForm>("/fs/rename", "fs_rename", Exec::Blocking, fs_rename, envelopes<OkEntry, ErrFs>()));
    t.push_back(form_route<DeleteItemForm>("/fs/delete", "fs_delete", Exec::Blocking, fs_delete, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<StatForm>("/fs/stat", "fs_stat", Exec::Blocking, fs_stat, envelopes<OkStat, ErrFs>()));
    t.push_back(form_route<StatForm>("/fs/file-meta", "fs_file_meta", Exec::Blocking, fs_file_meta, envelopes<OkFileMeta, ErrFs>()));
    t.back().documented = false;
    const auto& raw_query = form_record(std::type_identity<RawFileQuery>{});
    t.push_back(Route{Method::Get, "/fs/raw", "fs_raw", Input::Query, raw_query.name(), false, Exec::Blocking, fs_raw,
                      raw_bytes("Raw file bytes")});
    t.back().form_table = &raw_query;
    t.back().params = query_params(raw_query, {"Absolute work-dir path", "Work-dir relative POSIX path"});
    t.push_back(Route{Method::Get, "/ws/content/{root}/{*rel}", "ws_content", Input::PathParams, {}, false, Exec::Blocking,
                      ws_content, raw_bytes("Workspace file bytes (Content Origin)")});
    t.back().params = path_params(t.back().path, {"Percent-encoded absolute work-dir path", "Work-dir relative POSIX path (may contain /)"});
    t.push_back(post<FindForm>("/find", "find_batch", false, envelopes<OkFind, ErrFs>()));
    t.push_back(post<FindForm>("/find/sse", "find_sse", false, stream("SSE stream of FoundedItem (event: match)")));
    t.push_back(post<ReplaceForm>("/find/replace", "find_replace", false, envelopes<OkReplace, ErrFs>()));
    t.push_back(post<FindPreviewForm>("/find/preview", "find_preview", false, envelopes<OkPreview, ErrFs>()));
    t.push_back(form_route<GitWorkDirForm>("/git/status", "git_status", Exec::Blocking, git_status, envelopes<OkGitStatus, ErrFs>()));
    t.push_back(form_route<GitWorkDirForm>("/git/status_detail", "git_status_detail", Exec::Blocking, git_status_detail,
                                           envelopes<OkGitStatusDetail, ErrFs>()));
    t.push_back(form_route<gf::GitPathsForm>("/git/stage", "git_stage", Exec::Blocking, git_stage, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitPathsForm>("/git/unstage", "git_unstage", Exec::Blocking, git_unstage, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitPathsForm>("/git/discard", "git_discard", Exec::Blocking, git_discard, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitIgnorePreviewForm>("/git/ignore/preview", "git_ignore_preview", Exec::Blocking, git_ignore_preview,
                                                     envelopes<OkGitIgnorePreview, ErrFs>()));
    t.push_back(form_route<gf::GitIgnoreForm>("/git/ignore", "git_ignore", Exec::Blocking, git_ignore, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitCommitForm>("/git/commit", "git_commit", Exec::Blocking, git_commit, envelopes<OkGitText, ErrFs>()));
    t.push_back(form_route<gf::GitInitForm>("/git/init", "git_init", Exec::Blocking, git_init, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitCloneForm>("/git/clone", "git_clone", Exec::Blocking, git_clone, envelopes<OkGitClone, ErrFs>()));
    t.push_back(form_route<gf::GitCloneCancelForm>("/git/clone/cancel", "git_clone_cancel", Exec::Blocking, git_clone_cancel,
                                                   envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitDiffForm>("/git/diff", "git_diff", Exec::Blocking, git_diff, envelopes<OkGitDiff, ErrFs>()));
    t.push_back(form_route<gf::GitHistoryForm>("/git/history", "git_history", Exec::Blocking, git_history,
                                               envelopes<OkGitHistory, ErrFs>()));
    t.push_back(form_route<gf::GitRevisionDiffForm>("/git/revision/diff", "git_revision_diff", Exec::Blocking, git_revision_diff,
                                                    envelopes<OkGitRevisionDiff, ErrFs>()));
    t.push_back(form_route<gf::GitRevisionSeekForm>("/git/revision/seek", "git_revision_seek", Exec::Blocking, git_revision_seek,
                                                    envelopes<OkGitRevisionSeek, ErrFs>()));
    t.push_back(form_route<gf::GitRevisionExportForm>("/git/revision/export", "git_revision_export", Exec::Blocking,
                                                      git_revision_export, envelopes<OkGitRevisionExport, ErrFs>()));
    t.push_back(form_route<gf::GitRevisionExportFileForm>("/git/revision/export_file", "git_revision_export_file", Exec::Blocking,
                                                          git_revision_export_file, envelopes<OkGitRevisionExportFile, ErrFs>()));
    t.push_back(form_route<gf::GitRevisionRestoreForm>("/git/revision/restore", "git_revision_restore", Exec::Blocking,
                                                       git_revision_restore, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitRevisionRestoreFileForm>("/git/revision/restore_file", "git_revision_restore_file", Exec::Blocking,
                                                           git_revision_restore_file, envelopes<OkEmpty, ErrFs>()));
    t.push_back(form_route<gf::GitSyncForm>("/git/sync/status", "git_sync_status", Exec::Blocking, git_sync_status,
                                            envelopes<OkGitSyncStatus, ErrFs>()));
    t.push_back(form_route<gf::GitSyncForm>("/git/sync", "git_sync", Exec::Blocking, git_sync, envelopes<OkGitSync, ErrFs>()));
    t.push_back(form_route<gf::GitSyncForm>("/git/fetch", "git_fetch", Exec::Blocking, git_fetch, envelopes<OkGitSync, ErrFs>()));
    t.push_back(form_route<gf::GitTagForm>("/git/tag", "git_tag", Exec::Blocking, git_tag, envelopes<OkGitTag, ErrFs>()));
    t.push_back(form_route<gf::GitConflictReadForm>("/git/conflict/read", "git_conflict_read", Exec::Blocking, git_conflict_read,
                                                    envelopes<OkGitConflictRead, ErrFs>()));
    t.push_back(form_route<gf::GitConflictResolveForm>("/git/conflict/resolve", "git_conflict_resolve", Exec::Blocking,
                                                       git_conflict_resolve, envelopes<OkEmpty, ErrFs>()));
    t.push_back(post<RenderMarkdownForm>("/render/markdown", "render_markdown", true, envelopes<OkRenderMarkdown, ErrFs>()));
    t.push_back(post<md::qomx_links::ListLinkDestsForm>("/md/list-link-dests", "md_list_link_dests", false,
                                                        answered<OkListLinkDests>()));
    t.push_back(post<md::qomx_links::RewriteLinkDestsForm>("/md/rewrite-link-dests", "md_rewrite_link_dests", false,
                                                           answered<OkRewriteLinkDests>()));
    t.push_back(post<pdf::PdfRenderForm>("/pdf/render", "pdf_render", false, envelopes<OkPdfRender, ErrFs>()));
    t.push_back(form_route<docx::DocxRenderForm>("/docx/render", "docx_render", Exec::Blocking, docx_render,
                                                 envelopes<OkDocxRender, ErrFs>()));
    t.push_back(post<lumora_thumbs::LumoraPrepareAssetsForm>("/lumora/prepare-assets", "lumora_prepare_assets", false,
                                                             envelopes<OkLumoraPrepareAssets, ErrFs>()));
    t.push_back(get("/openapi.json", "openapi_json", openapi_json, {}));
    t.back().documented = false;
    return t;
}

}  // namespace

const std::vector<Route>& route_table() {
    static const std::vector<Route> table = build_table();
    return table;
}

base::http::Response not_implemented(std::string_view route_name) {
    return err_fs(fs::FsError{"not_implemented", fmt::format("route {} is not available in this build", route_name)}, 501);
}

}  // namespace vnkn_serve::httpd

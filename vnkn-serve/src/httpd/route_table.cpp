#include "vnkn_serve/httpd/route_table.hpp"

#include <fmt/format.h>

#include "vnkn_serve/docx/forms.hpp"
#include "vnkn_serve/find/forms.hpp"
#include "vnkn_serve/git/forms.hpp"
#include "vnkn_serve/httpd/docx_routes.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"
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

const std::vector<DocResponse> kPlainText = {{200, "PONG", "text/plain; charset=utf-8", ""}};
const std::vector<DocResponse> kMeta = {{200, "build metadata", "application/json", "AppMetaOut"}};
const std::vector<DocResponse> kSnapshot = {{200, "the channel's buffered lines", "application/json",
                                             "OutputLogSnapshotOut"}};
const std::vector<DocResponse> kEventStream = {{200, "log lines as server-sent events", "text/event-stream", ""}};
const std::vector<DocResponse> kApiDoc = {{200, "the API description", "application/json", ""}};
const std::vector<DocResponse> kEnvelope = {{200, "success envelope", "application/json", ""},
                                            {400, "error envelope", "application/json", ""}};

Route get(std::string_view path, std::string_view name, RouteHandler handler, const std::vector<DocResponse>& docs) {
    return Route{Method::Get, path, name, Input::None, {}, false, Exec::Io, std::move(handler), docs};
}

// A route whose handler belongs to a subsystem that is not built yet.
Route pending(Method method, std::string_view path, std::string_view name, Input input, std::string_view form,
              bool uses_state) {
    return Route{method,
                 path,
                 name,
                 input,
                 form,
                 uses_state,
                 Exec::Blocking,
                 [name](const Call&) { return not_implemented(name); },
                 kEnvelope};
}

// A POST route whose handler is not built yet but whose form is: the body is read into the form
// first, so refusals are already those of the finished route.
template <class F>
Route post(std::string_view path, std::string_view name, bool uses_state) {
    const auto& table = form_record(std::type_identity<F>{});
    Route route{Method::Post,
                path,
                name,
                Input::JsonBody,
                table.name(),
                uses_state,
                Exec::Blocking,
                [name](const Call& call) { return with_form<F>(call, [name](F) { return not_implemented(name); }); },
                kEnvelope};
    route.form_table = &table;
    return route;
}

const std::vector<DocResponse> kRawFile = {{200, "the file's bytes", "application/octet-stream", ""},
                                           {400, "error envelope", "application/json", "ErrFs"},
                                           {404, "no such file", "application/json", "ErrFs"}};

// A POST route with a JSON form whose handler works without the shared state.
template <class F>
Route form_route(std::string_view path, std::string_view name, Exec exec, RouteHandler handler) {
    const auto& table = form_record(std::type_identity<F>{});
    Route route{Method::Post, path, name, Input::JsonBody, table.name(), false, exec, std::move(handler), kEnvelope};
    route.form_table = &table;
    return route;
}

std::vector<Route> build_table() {
    std::vector<Route> t;
    t.push_back(get("/state/ping", "ping", ping, kPlainText));
    t.push_back(get("/meta", "app_meta", app_meta, kMeta));
    t.push_back(form_route<ResolveWorkDirForm>("/workdir/resolve", "resolve_workdir", Exec::Blocking, resolve_workdir));
    t.push_back(form_route<WorkdirInitForm>("/workdir/init", "workdir_init", Exec::Blocking, workdir_init));
    t.push_back(get("/workspace/log/sse", "workspace_log_sse", workspace_log_sse, kEventStream));
    t.push_back(get("/workspace/log/snapshot", "workspace_log_snapshot", workspace_log_snapshot, kSnapshot));
    t.push_back(get("/preview/log/sse", "preview_log_sse", preview_log_sse, kEventStream));
    t.push_back(get("/preview/log/snapshot", "preview_log_snapshot", preview_log_snapshot, kSnapshot));
    t.push_back(get("/export/log/sse", "export_log_sse", export_log_sse, kEventStream));
    t.push_back(get("/export/log/snapshot", "export_log_snapshot", export_log_snapshot, kSnapshot));
    t.push_back(get("/git/log/sse", "git_log_sse", git_log_sse, kEventStream));
    t.push_back(get("/git/log/snapshot", "git_log_snapshot", git_log_snapshot, kSnapshot));
    t.push_back(get("/publish/log/sse", "publish_log_sse", publish_log_sse, kEventStream));
    t.push_back(get("/publish/log/snapshot", "publish_log_snapshot", publish_log_snapshot, kSnapshot));
    t.push_back(post<publish::serve::PublishServeStartForm>("/publish/serve/start", "publish_serve_start", true));
    t.push_back(post<publish::serve::PublishServeStopForm>("/publish/serve/stop", "publish_serve_stop", true));
    t.push_back(post<PublishWorkDirForm>("/publish/serve/status", "publish_serve_status", true));
    t.push_back(post<publish::push::PublishPushForm>("/publish/push", "publish_push", true));
    t.push_back(post<PublishWorkDirForm>("/publish/push/cancel", "publish_push_cancel", false));
    t.push_back(post<PublishHistoryForm>("/publish/history", "publish_history", false));
    t.push_back(post<git::forms::GitWorkDirForm>("/workspace/open", "workspace_open", true));
    t.push_back(post<git::forms::GitWorkDirForm>("/workspace/close", "workspace_close", true));
    t.push_back(post<git::forms::GitWorkDirForm>("/workspace/status", "workspace_status", true));
    t.push_back(post<git::forms::GitWorkDirForm>("/workspace/reset", "workspace_reset", true));
    t.push_back(post<git::forms::GitWorkDirForm>("/workspace/reload", "workspace_reload", true));
    t.push_back(post<git::forms::GitWorkDirForm>("/workspace/events/sse", "workspace_events_sse", true));
    t.push_back(post<WorkspaceMetaForm>("/workspace/meta", "workspace_meta", true));
    t.push_back(post<workspace::posts::WorkspacePostsForm>("/workspace/posts", "workspace_posts", true));
    t.push_back(post<WorkspaceLintForm>("/workspace/lint", "workspace_lint", true));
    t.push_back(post<WorkspaceLintFixForm>("/workspace/lint/fix", "workspace_lint_fix", true));
    t.push_back(post<workspace::completion::CompletionLinkForm>("/workspace/completion/link", "workspace_completion_link", true));
    t.push_back(post<workspace::completion::CompletionAttrsForm>("/workspace/completion/attrs", "workspace_completion_attrs", true));
    t.push_back(post<workspace::link_resolve::ResolveLinkForm>("/workspace/link/resolve", "workspace_resolve_link", true));
    t.push_back(post<workspace::backlinks::BacklinksForm>("/workspace/backlinks", "workspace_backlinks", true));
    t.push_back(post<preview::PreviewStartForm>("/preview/start", "preview_start", true));
    t.push_back(post<preview::PreviewStopForm>("/preview/stop", "preview_stop", true));
    t.push_back(post<preview::PreviewExportForm>("/preview/export", "preview_export", true));
    t.push_back(post<preview::PreviewExportCancelForm>("/preview/export/cancel", "preview_export_cancel", true));
    t.push_back(form_route<QuilloGetForm>("/quillo/get", "quillo_get", Exec::Blocking, quillo_get));
    t.push_back(form_route<QuilloPutForm>("/quillo/put", "quillo_put", Exec::Blocking, quillo_put));
    t.push_back(pending(Method::Get, "/theme/catalog", "theme_catalog", Input::None, {}, false));
    t.push_back(post<ThemeExistsForm>("/theme/exists", "theme_exists", false));
    t.push_back(form_route<ListDirForm>("/fs/list", "fs_list", Exec::Blocking, fs_list));
    t.push_back(form_route<ReadFileForm>("/fs/read", "fs_read", Exec::Blocking, fs_read));
    t.push_back(form_route<WriteFileForm>("/fs/write", "fs_write", Exec::Blocking, fs_write));
    t.push_back(form_route<CreateItemForm>("/fs/create", "fs_create", Exec::Blocking, fs_create));
    t.push_back(form_route<RenameItemForm>("/fs/rename", "fs_rename", Exec::Blocking, fs_rename));
    t.push_back(form_route<DeleteItemForm>("/fs/delete", "fs_delete", Exec::Blocking, fs_delete));
    t.push_back(form_route<StatForm>("/fs/stat", "fs_stat", Exec::Blocking, fs_stat));
    t.push_back(form_route<StatForm>("/fs/file-meta", "fs_file_meta", Exec::Blocking, fs_file_meta));
    t.back().documented = false;
    t.push_back(Route{Method::Get, "/fs/raw", "fs_raw", Input::Query, "RawFileQuery", false, Exec::Blocking, fs_raw, kRawFile});
    t.back().form_table = &form_record(std::type_identity<RawFileQuery>{});
    t.push_back(Route{Method::Get, "/ws/content/{root}/{*rel}", "ws_content", Input::PathParams, {}, false, Exec::Blocking,
                      ws_content, kRawFile});
    t.push_back(post<FindForm>("/find", "find_batch", false));
    t.push_back(post<FindForm>("/find/sse", "find_sse", false));
    t.push_back(post<ReplaceForm>("/find/replace", "find_replace", false));
    t.push_back(post<FindPreviewForm>("/find/preview", "find_preview", false));
    t.push_back(form_route<git::forms::GitWorkDirForm>("/git/status", "git_status", Exec::Blocking, git_status));
    t.push_back(form_route<git::forms::GitWorkDirForm>("/git/status_detail", "git_status_detail", Exec::Blocking, git_status_detail));
    t.push_back(form_route<git::forms::GitPathsForm>("/git/stage", "git_stage", Exec::Blocking, git_stage));
    t.push_back(form_route<git::forms::GitPathsForm>("/git/unstage", "git_unstage", Exec::Blocking, git_unstage));
    t.push_back(form_route<git::forms::GitPathsForm>("/git/discard", "git_discard", Exec::Blocking, git_discard));
    t.push_back(form_route<git::forms::GitIgnorePreviewForm>("/git/ignore/preview", "git_ignore_preview", Exec::Blocking, git_ignore_preview));
    t.push_back(form_route<git::forms::GitIgnoreForm>("/git/ignore", "git_ignore", Exec::Blocking, git_ignore));
    t.push_back(form_route<git::forms::GitCommitForm>("/git/commit", "git_commit", Exec::Blocking, git_commit));
    t.push_back(form_route<git::forms::GitInitForm>("/git/init", "git_init", Exec::Blocking, git_init));
    t.push_back(form_route<git::forms::GitCloneForm>("/git/clone", "git_clone", Exec::Blocking, git_clone));
    t.push_back(form_route<git::forms::GitCloneCancelForm>("/git/clone/cancel", "git_clone_cancel", Exec::Blocking, git_clone_cancel));
    t.push_back(form_route<git::forms::GitDiffForm>("/git/diff", "git_diff", Exec::Blocking, git_diff));
    t.push_back(form_route<git::forms::GitHistoryForm>("/git/history", "git_history", Exec::Blocking, git_history));
    t.push_back(form_route<git::forms::GitRevisionDiffForm>("/git/revision/diff", "git_revision_diff", Exec::Blocking, git_revision_diff));
    t.push_back(form_route<git::forms::GitRevisionSeekForm>("/git/revision/seek", "git_revision_seek", Exec::Blocking, git_revision_seek));
    t.push_back(form_route<git::forms::GitRevisionExportForm>("/git/revision/export", "git_revision_export", Exec::Blocking, git_revision_export));
    t.push_back(form_route<git::forms::GitRevisionExportFileForm>("/git/revision/export_file", "git_revision_export_file", Exec::Blocking, git_revision_export_file));
    t.push_back(form_route<git::forms::GitRevisionRestoreForm>("/git/revision/restore", "git_revision_restore", Exec::Blocking, git_revision_restore));
    t.push_back(form_route<git::forms::GitRevisionRestoreFileForm>("/git/revision/restore_file", "git_revision_restore_file", Exec::Blocking, git_revision_restore_file));
    t.push_back(form_route<git::forms::GitSyncForm>("/git/sync/status", "git_sync_status", Exec::Blocking, git_sync_status));
    t.push_back(form_route<git::forms::GitSyncForm>("/git/sync", "git_sync", Exec::Blocking, git_sync));
    t.push_back(form_route<git::forms::GitSyncForm>("/git/fetch", "git_fetch", Exec::Blocking, git_fetch));
    t.push_back(form_route<git::forms::GitTagForm>("/git/tag", "git_tag", Exec::Blocking, git_tag));
    t.push_back(form_route<git::forms::GitConflictReadForm>("/git/conflict/read", "git_conflict_read", Exec::Blocking, git_conflict_read));
    t.push_back(form_route<git::forms::GitConflictResolveForm>("/git/conflict/resolve", "git_conflict_resolve", Exec::Blocking, git_conflict_resolve));
    t.push_back(post<RenderMarkdownForm>("/render/markdown", "render_markdown", true));
    t.push_back(post<md::qomx_links::ListLinkDestsForm>("/md/list-link-dests", "md_list_link_dests", false));
    t.push_back(post<md::qomx_links::RewriteLinkDestsForm>("/md/rewrite-link-dests", "md_rewrite_link_dests", false));
    t.push_back(post<pdf::PdfRenderForm>("/pdf/render", "pdf_render", false));
    t.push_back(form_route<docx::DocxRenderForm>("/docx/render", "docx_render", Exec::Blocking, docx_render));
    t.push_back(post<lumora_thumbs::LumoraPrepareAssetsForm>("/lumora/prepare-assets", "lumora_prepare_assets", false));
    t.push_back(get("/openapi.json", "openapi_json", openapi_json, kApiDoc));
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

// The API description: operations from the typed route rows, the components gathered from the
// rows and the descriptor tables, the document frame, the served route and the command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "openapi/api_doc.hpp"
#include "routes.hpp"
#include "support/quillo_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vnkn_serve::httpd;
using base::json::Value;

// Looks a route up by its name with a linear scan, first match wins. The result is a reference
// into the storage behind route_table(), so it relies on that storage outliving the call. An
// unknown name throws, so a renamed or misspelt route fails the calling test with the name in the
// message.
const Route& row(std::string_view name) {
    for (const Route& r : route_table()) {
        if (r.name == name) return r;
    }
    throw std::runtime_error("no route " + std::string(name));
}

// Gives the bytes that the writer produces for one route's operation. The writer appends to the
// string it was given, so the text here is exactly the operation, with no document around it and
// no reparsing that could hide a change in key order.
std::string operation_text(std::string_view name) {
    std::string out;
    base::json::Writer w(out);
    write(w, route_operation(row(name)));
    return out;
}

// Compares whole strings, so key order, empty descriptions and the absence of a key all count. A
// route without a request body must have no "requestBody" at all, not a null one.
TEST(ApiDoc, OperationsAsThePartsLayThemOut) {
    struct Case {
        std::string_view route;
        std::string_view expected;
    };
    // The rows differ in shape: JSON body and record, plain text, query parameters, path
    // parameters, streams that carry a description but no schema, and an error code other than
    // 400. Some pieces use the delimiter j because their text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        {"git_tag",
         R"({"tags":["vnkn"],"operationId":"git_tag","requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/GitTagForm"}}},"required":true},)"
         R"("responses":{"200":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/OkGitTag"}}}},)"
         R"("400":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrFs"}}}}}})"},
        {"ping",
         R"({"tags":["vnkn"],"operationId":"ping","responses":{"200":{"description":"","content":{"text/plain":{"schema":{"type":"string"}}}}}})"},
        {"fs_raw",
         R"({"tags":["vnkn"],"operationId":"fs_raw","parameters":[)"
         R"({"name":"workDir","in":"query","description":"Absolute work-dir path","required":true,"schema":{"type":"string"}},)"
         R"({"name":"path","in":"query","description":"Work-dir relative POSIX path","required":true,"schema":{"type":"string"}}],)"
         R"("responses":{"200":{"description":"Raw file bytes"},)"
         R"("400":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrFs"}}}},)"
         R"("404":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrFs"}}}}}})"},
        {"ws_content",
         R"({"tags":["vnkn"],"operationId":"ws_content","parameters":[)"
         R"({"name":"root","in":"path","description":"Percent-encoded absolute work-dir path","required":true,"schema":{"type":"string"}},)"
         R"j({"name":"rel","in":"path","description":"Work-dir relative POSIX path (may contain /)","required":true,"schema":{"type":"string"}}],)j"
         R"j("responses":{"200":{"description":"Workspace file bytes (Content Origin)"},)j"
         R"("400":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrFs"}}}},)"
         R"("404":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrFs"}}}}}})"},
        {"git_log_sse",
         R"({"tags":["vnkn"],"operationId":"git_log_sse","responses":{"200":{"description":"SSE stream of git log lines"}}})"},
        {"export_log_sse",
         R"({"tags":["vnkn"],"operationId":"export_log_sse","responses":{"200":{"description":"SSE stream of export log lines"}}})"},
        {"publish_log_snapshot",
         R"({"tags":["vnkn"],"operationId":"publish_log_snapshot","responses":{"200":{"description":"",)"
         R"("content":{"application/json":{"schema":{"$ref":"#/components/schemas/OutputLogSnapshotOut"}}}}}})"},
        {"workspace_events_sse",
         R"({"tags":["vnkn"],"operationId":"workspace_events_sse","requestBody":{"content":{"application/json":{"schema":)"
         R"({"$ref":"#/components/schemas/GitWorkDirForm"}}},"required":true},"responses":{"200":{"description":"SSE stream of WorkspaceEvent"}}})"},
        {"find_sse",
         R"({"tags":["vnkn"],"operationId":"find_sse","requestBody":{"content":{"application/json":{"schema":)"
         R"({"$ref":"#/components/schemas/FindForm"}}},"required":true},)"
         R"j("responses":{"200":{"description":"SSE stream of FoundedItem (event: match)"}}})j"},
        {"theme_catalog",
         R"({"tags":["vnkn"],"operationId":"theme_catalog","responses":{)"
         R"("200":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/OkThemeCatalog"}}}},)"
         R"("502":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/ErrFs"}}}}}})"},
        {"md_list_link_dests",
         R"({"tags":["vnkn"],"operationId":"md_list_link_dests","requestBody":{"content":{"application/json":{"schema":)"
         R"({"$ref":"#/components/schemas/ListLinkDestsForm"}}},"required":true},)"
         R"("responses":{"200":{"description":"","content":{"application/json":{"schema":{"$ref":"#/components/schemas/OkListLinkDests"}}}}}})"},
        {"app_meta", R"({"tags":["vnkn"],"operationId":"app_meta","responses":{"200":{"description":"",)"
                     R"("content":{"application/json":{"schema":{"$ref":"#/components/schemas/AppMetaOut"}}}}}})"},
    };
    // EXPECT lets the remaining routes be compared after a mismatch, and the route name in the
    // message tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(operation_text(c.route), c.expected) << c.route;
}

// The documented paths of the document, in its order, with their method and operation.
struct PathRow {
    // Views onto string literals, so the rows own nothing and stay valid for the whole run.
    std::string_view path, method, operation_id;
};
// EveryDocumentedRoute walks this table in step with the document, so position matters as much as
// content. The rows stand in byte order of the path: "/git/ignore/preview" comes before
// "/git/init" because 'g' sorts before 'i'. A new path goes at its sorted place, and the counts of
// gets and posts in that test change with it.
const PathRow kPaths[] = {
    {"/docx/render", "post", "docx_render"},
    {"/export/log/snapshot", "get", "export_log_snapshot"},
    {"/export/log/sse", "get", "export_log_sse"},
    {"/find", "post", "find_batch"},
    {"/find/preview", "post", "find_preview"},
    {"/find/replace", "post", "find_replace"},
    {"/find/sse", "post", "find_sse"},
    {"/fs/create", "post", "fs_create"},
    {"/fs/delete", "post", "fs_delete"},
    {"/fs/list", "post", "fs_list"},
    {"/fs/raw", "get", "fs_raw"},
    {"/fs/read", "post", "fs_read"},
    {"/fs/rename", "post", "fs_rename"},
    {"/fs/stat", "post", "fs_stat"},
    {"/fs/write", "post", "fs_write"},
    {"/git/clone", "post", "git_clone"},
    {"/git/clone/cancel", "post", "git_clone_cancel"},
    {"/git/commit", "post", "git_commit"},
    {"/git/conflict/read", "post", "git_conflict_read"},
    {"/git/conflict/resolve", "post", "git_conflict_resolve"},
    {"/git/diff", "post", "git_diff"},
    {"/git/discard", "post", "git_discard"},
    {"/git/fetch", "post", "git_fetch"},
    {"/git/history", "post", "git_history"},
    {"/git/ignore", "post", "git_ignore"},
    {"/git/ignore/preview", "post", "git_ignore_preview"},
    {"/git/init", "post", "git_init"},
    {"/git/log/snapshot", "get", "git_log_snapshot"},
    {"/git/log/sse", "get", "git_log_sse"},
    {"/git/revision/diff", "post", "git_revision_diff"},
    {"/git/revision/export", "post", "git_revision_export"},
    {"/git/revision/export_file", "post", "git_revision_export_file"},
    {"/git/revision/restore", "post", "git_revision_restore"},
    {"/git/revision/restore_file", "post", "git_revision_restore_file"},
    {"/git/revision/seek", "post", "git_revision_seek"},
    {"/git/stage", "post", "git_stage"},
    {"/git/status", "post", "git_status"},
    {"/git/status_detail", "post", "git_status_detail"},
    {"/git/sync", "post", "git_sync"},
    {"/git/sync/status", "post", "git_sync_status"},
    {"/git/tag", "post", "git_tag"},
    {"/git/unstage", "post", "git_unstage"},
    {"/lumora/prepare-assets", "post", "lumora_prepare_assets"},
    {"/md/list-link-dests", "post", "md_list_link_dests"},
    {"/md/rewrite-link-dests", "post", "md_rewrite_link_dests"},
    {"/meta", "get", "app_meta"},
    {"/pdf/render", "post", "pdf_render"},
    {"/preview/export", "post", "preview_export"},
    {"/preview/export/cancel", "post", "preview_export_cancel"},
    {"/preview/log/snapshot", "get", "preview_log_snapshot"},
    {"/preview/log/sse", "get", "preview_log_sse"},
    {"/preview/start", "post", "preview_start"},
    {"/preview/stop", "post", "preview_stop"},
    {"/publish/history", "post", "publish_history"},
    {"/publish/log/snapshot", "get", "publish_log_snapshot"},
    {"/publish/log/sse", "get", "publish_log_sse"},
    {"/publish/push", "post", "publish_push"},
    {"/publish/push/cancel", "post", "publish_push_cancel"},
    {"/publish/serve/start", "post", "publish_serve_start"},
    {"/publish/serve/status", "post", "publish_serve_status"},
    {"/publish/serve/stop", "post", "publish_serve_stop"},
    {"/quillo/get", "post", "quillo_get"},
    {"/quillo/put", "post", "quillo_put"},
    {"/render/markdown", "post", "render_markdown"},
    {"/state/ping", "get", "ping"},
    {"/theme/catalog", "get", "theme_catalog"},
    {"/theme/exists", "post", "theme_exists"},
    {"/workdir/init", "post", "workdir_init"},
    {"/workdir/resolve", "post", "resolve_workdir"},
    {"/workspace/backlinks", "post", "workspace_backlinks"},
    {"/workspace/close", "post", "workspace_close"},
    {"/workspace/completion/attrs", "post", "workspace_completion_attrs"},
    {"/workspace/completion/link", "post", "workspace_completion_link"},
    {"/workspace/events/sse", "post", "workspace_events_sse"},
    {"/workspace/link/resolve", "post", "workspace_resolve_link"},
    {"/workspace/lint", "post", "workspace_lint"},
    {"/workspace/lint/fix", "post", "workspace_lint_fix"},
    {"/workspace/log/snapshot", "get", "workspace_log_snapshot"},
    {"/workspace/log/sse", "get", "workspace_log_sse"},
    {"/workspace/meta", "post", "workspace_meta"},
    {"/workspace/open", "post", "workspace_open"},
    {"/workspace/posts", "post", "workspace_posts"},
    {"/workspace/reload", "post", "workspace_reload"},
    {"/workspace/reset", "post", "workspace_reset"},
    {"/workspace/status", "post", "workspace_status"},
    {"/ws/content/{root}/{rel}", "get", "ws_content"},
};

// Builds the document in this process and parses it back, so that tests can look at values instead
// of text. The function returns a value, which rules out the ASSERT macros; a parse error is
// therefore recorded as a failure and the caller carries on with a default Value.
Value document_value(base::json::Style style) {
    auto parsed = base::json::parse(openapi_text(style, route_table()));
    EXPECT_TRUE(parsed.has_value());
    return parsed ? std::move(*parsed) : Value();
}

// Checks the paths twice: first the parsed document against kPaths, then the written text of each
// operation, where the order of keys can still be seen.
TEST(ApiDoc, EveryDocumentedRoute) {
    const Value doc = document_value(base::json::Style::Compact);
    const auto& paths = doc.as_object().at("paths").as_object();
    // Must stop the test on a mismatch, because the loop below indexes kPaths with a counter that
    // has no bound of its own. One path too many in the document would read past the end of the
    // table.
    ASSERT_EQ(paths.size(), std::size(kPaths));
    std::size_t gets = 0, posts = 0, i = 0;
    for (const auto& [path, item] : paths) {
        // The counter moves on once per path, so a single missing or extra entry would shift the
        // rows after it; comparing the path first makes such a shift visible.
        const PathRow& want = kPaths[i++];
        EXPECT_EQ(path, want.path);
        // One method per path is the rule here. The check is fatal because the next line
        // dereferences begin(), which an empty object would not allow.
        ASSERT_EQ(item.as_object().size(), 1u) << path;
        const auto& [method, op] = *item.as_object().begin();
        EXPECT_EQ(method, want.method) << path;
        (method == "get" ? gets : posts) += 1;
        // The expected id is wrapped in a Value so that type and content are compared together; an
        // id that is not a string fails as well.
        EXPECT_EQ(op.as_object().at("operationId"), Value(std::string(want.operation_id))) << path;
        EXPECT_EQ(op.as_object().at("tags"), Value::array({Value("vnkn")})) << path;
        // An equivalence, not an implication: a post without a body fails, and so does a get with
        // one.
        EXPECT_EQ(op.as_object().count("requestBody") == 1, method == "post") << path;
        // Only these two paths may carry "parameters". A further route with query or path
        // parameters has to be added to this condition.
        EXPECT_EQ(op.as_object().count("parameters") == 1, path == "/fs/raw" || path == "/ws/content/{root}/{rel}")
            << path;
    }
    // The two counts add up to the 86 rows of kPaths. They catch a method changed by mistake in
    // both the route table and kPaths, which the comparison above would accept.
    EXPECT_EQ(gets, 15u);
    EXPECT_EQ(posts, 71u);

    // Written operations begin with "tags" and list their codes in ascending order.
    for (const Route& r : route_table()) {
        // Rows that are served but left out of the document have no written operation to hold to
        // these rules.
        if (!r.documented) continue;
        std::string text;
        base::json::Writer w(text);
        write(w, route_operation(r));
        EXPECT_TRUE(text.starts_with(R"({"tags":["vnkn"],"operationId":")")) << r.name;
        // Collects the response codes from the text itself, in the order in which they were
        // written. Parameters do not match the search text, since their "description" follows a
        // plain member and not an opening brace.
        std::vector<std::string> codes;
        for (auto at = text.find(R"(":{"description")"); at != std::string::npos;
             at = text.find(R"(":{"description")", at + 1)) {
            // The match begins at the quote that closes the code, so the three characters before
            // it are the code. In "200":{"description" with the opening quote at offset 10, the
            // match is at 14 and the code starts at 11.
            codes.push_back(text.substr(at - 3, 3));
        }
        // Comparing as strings gives numeric order because each piece is three characters long. A
        // route with a single code passes trivially.
        EXPECT_TRUE(std::ranges::is_sorted(codes)) << r.name;
    }
}

// Compares the routes the server knows with the documented ones in both directions: a route added
// without documentation fails, and so does a documented path that has no route. Sets are used
// because the order of the route table does not matter here.
TEST(ApiDoc, RouterPairsAreTheDocumentedOnesAndTwoMore) {
    std::set<std::pair<std::string, std::string>> served, documented;
    // Any method other than Get is labelled "post". The path goes through document_path because
    // the router's pattern and the documented path can differ: the ws_content pattern holds
    // "{*rel}", while kPaths has "{rel}".
    for (const Route& r : route_table()) served.insert({r.method == Method::Get ? "get" : "post", document_path(r)});
    for (const PathRow& p : kPaths) documented.insert({std::string(p.method), std::string(p.path)});
    // These two pairs are served without being in kPaths, so they are added by hand. Another route
    // kept out of the document needs its own line here.
    documented.insert({"post", "/fs/file-meta"});
    documented.insert({"get", "/openapi.json"});
    EXPECT_EQ(served, documented);
}

// Ties the documented parameters to what they are derived from, so that a renamed query field or
// path placeholder cannot leave the description behind.
TEST(ApiDoc, ParametersComeFromTheQueryRecordAndThePattern) {
    const Route& raw = row("fs_raw");
    ASSERT_NE(raw.form_table, nullptr);
    // Fatal, since the loop below uses one index for both lists. The null check before it is fatal
    // for the same reason: the table is dereferenced here.
    ASSERT_EQ(raw.params.size(), raw.form_table->fields().size());
    for (std::size_t i = 0; i < raw.params.size(); ++i) EXPECT_EQ(raw.params[i].name, raw.form_table->fields()[i].key);
    const Route& content = row("ws_content");
    ASSERT_EQ(content.params.size(), 2u);
    EXPECT_EQ(content.params[0].name, "root");
    EXPECT_EQ(content.params[1].name, "rel");
    EXPECT_NE(content.path.find("{" + std::string(content.params[0].name) + "}"), std::string_view::npos);
    // The star marks the placeholder in the router's pattern that may span several segments, which
    // agrees with its documented text "may contain /". The root has no star and is percent-encoded
    // to fit in one segment.
    EXPECT_NE(content.path.find("{*" + std::string(content.params[1].name) + "}"), std::string_view::npos);
}

// Keeps the order and the repeats that route_references returns, because the test below checks
// both.
std::vector<std::string> reference_names(std::string_view route) {
    std::vector<std::string> names;
    for (const auto& e : route_references(row(route))) names.push_back(e.name);
    return names;
}

// Pins the order of the lists: the form first, then the responses in turn, each record followed by
// the records it brings in. Repeats are kept, so removing them is left to whoever consumes the
// list.
TEST(ApiDoc, RouteReferenceLists) {
    using V = std::vector<std::string>;
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments.
    EXPECT_EQ(reference_names("git_tag"), (V{"GitTagForm", "OkGitTag", "GitTagOut", "ErrFs", "FsError"}));
    EXPECT_EQ(reference_names("publish_push"), (V{"PublishPushForm", "GitRemoteAuth", "OkPublishPush", "PublishPushOut",
                                                  "ErrWorkspace", "WorkspaceError"}));
    // QuilloConfig and its three parts appear twice, once through the form and once through
    // QuilloGetOut.
    EXPECT_EQ(
        reference_names("quillo_put"),
        (V{"QuilloPutForm", "QuilloConfig", "PreviewConfig", "PublishConfig", "QomxNoteConfig", "OkQuilloGet",
           "QuilloGetOut", "QuilloConfig", "PreviewConfig", "PublishConfig", "QomxNoteConfig", "ErrFs", "FsError"}));
    // The error record comes twice because the route documents both 400 and 404 with it. The query
    // record is absent: its fields are written out as parameters and not referred to.
    EXPECT_EQ(reference_names("fs_raw"), (V{"ErrFs", "FsError", "ErrFs", "FsError"}));
    EXPECT_EQ(reference_names("ws_content"), (V{"ErrFs", "FsError", "ErrFs", "FsError"}));
    EXPECT_EQ(reference_names("ping"), V{});
    // The event stream has no schema, so only the form and the records it uses are listed.
    EXPECT_EQ(reference_names("find_sse"), (V{"FindForm", "FindOption", "FindDomain"}));
    EXPECT_EQ(reference_names("workspace_events_sse"), V{"GitWorkDirForm"});
    EXPECT_EQ(reference_names("workspace_completion_link"),
              (V{"CompletionLinkForm", "CompletionLinkKind", "OkCompletionLink", "CompletionLinkOut", "CompletionItem",
                 "ErrWorkspace", "WorkspaceError"}));
}

// The component names of the document, as the Part's table gives them.
const std::string_view kComponents[] = {
    "AppMetaOut",
    "AppResponseErr",
    "AppResponseInitErr",
    "AppResponseResolve",
    "BacklinkItemOut",
    "BacklinksForm",
    "BacklinksOut",
    "CloneOut",
    "CompletionAttrsForm",
    "CompletionAttrsOut",
    "CompletionItem",
    "CompletionLinkForm",
    "CompletionLinkKind",
    "CompletionLinkOut",
    "CreateItemForm",
    "DeleteItemForm",
    "DirEntryOut",
    "DocxRenderForm",
    "DocxRenderOut",
    "ErrFs",
    "ErrWorkspace",
    "FileContentOut",
    "FileMetaOut",
    "FileStatOut",
    "FindDomain",
    "FindForm",
    "FindOption",
    "FindOut",
    "FindPreviewForm",
    "FindedMatchFile",
    "FoundedItem",
    "FsError",
    "GitCloneCancelForm",
    "GitCloneForm",
    "GitCommitForm",
    "GitConflictReadForm",
    "GitConflictReadOut",
    "GitConflictResolveForm",
    "GitDiffForm",
    "GitDiffOut",
    "GitFileChange",
    "GitHistoryForm",
    "GitHistoryOut",
    "GitIgnoreForm",
    "GitIgnorePreviewForm",
    "GitIgnorePreviewOut",
    "GitInitForm",
    "GitPathsForm",
    "GitRemoteAuth",
    "GitRevisionDiffForm",
    "GitRevisionDiffOut",
    "GitRevisionExportFileForm",
    "GitRevisionExportFileOut",
    "GitRevisionExportForm",
    "GitRevisionExportOut",
    "GitRevisionRestoreFileForm",
    "GitRevisionRestoreForm",
    "GitRevisionSeekForm",
    "GitRevisionSeekOut",
    "GitStatusDetailOut",
    "GitStatusOut",
    "GitSyncForm",
    "GitSyncOut",
    "GitSyncStatusOut",
    "GitTagForm",
    "GitTagOut",
    "GitWorkDirForm",
    "LinkDestReplacement",
    "LintFileResultOut",
    "LintFixSkippedOut",
    "LintIssueOut",
    "LintSummaryOut",
    "ListDirForm",
    "ListDirOut",
    "ListLinkDestsForm",
    "ListLinkDestsOut",
    "LumoraPrepareAssetItem",
    "LumoraPrepareAssetsForm",
    "LumoraPrepareAssetsOut",
    "LumoraPreparedAsset",
    "LumoraPreparedVariant",
    "MatchedItem",
    "MatchedPosition",
    "MdLinkDestOut",
    "OkBacklinks",
    "OkCompletionAttrs",
    "OkCompletionLink",
    "OkDocxRender",
    "OkEmpty",
    "OkEntry",
    "OkFile",
    "OkFileMeta",
    "OkFind",
    "OkGitClone",
    "OkGitConflictRead",
    "OkGitDiff",
    "OkGitHistory",
    "OkGitIgnorePreview",
    "OkGitRevisionDiff",
    "OkGitRevisionExport",
    "OkGitRevisionExportFile",
    "OkGitRevisionSeek",
    "OkGitStatus",
    "OkGitStatusDetail",
    "OkGitSync",
    "OkGitSyncStatus",
    "OkGitTag",
    "OkGitText",
    "OkList",
    "OkListLinkDests",
    "OkLumoraPrepareAssets",
    "OkPdfRender",
    "OkPreview",
    "OkPreviewExport",
    "OkPreviewStart",
    "OkPublishHistory",
    "OkPublishPush",
    "OkPublishServeStart",
    "OkPublishServeStatus",
    "OkQuilloGet",
    "OkRenderMarkdown",
    "OkReplace",
    "OkResolveLink",
    "OkRewriteLinkDests",
    "OkStat",
    "OkThemeCatalog",
    "OkThemeExists",
    "OkWorkspaceLint",
    "OkWorkspaceLintFix",
    "OkWorkspaceMeta",
    "OkWorkspaceOpen",
    "OkWorkspacePosts",
    "OkWorkspaceReload",
    "OkWorkspaceReset",
    "OkWorkspaceStatus",
    "OutputLogSnapshotOut",
    "PdfRenderForm",
    "PdfRenderOptionsIn",
    "PdfRenderOut",
    "PreviewConfig",
    "PreviewExportCancelForm",
    "PreviewExportForm",
    "PreviewExportOut",
    "PreviewOut",
    "PreviewSourceItem",
    "PreviewStartForm",
    "PreviewStartOut",
    "PreviewStopForm",
    "PublishConfig",
    "PublishHistoryEntry",
    "PublishHistoryForm",
    "PublishPushForm",
    "PublishPushOut",
    "PublishServeStartForm",
    "PublishServeStartOut",
    "PublishServeStatusOut",
    "PublishServeStopForm",
    "PublishWorkDirForm",
    "QomxNoteConfig",
    "QuilloConfig",
    "QuilloGetForm",
    "QuilloGetOut",
    "QuilloPutForm",
    "RawFileQuery",
    "ReadFileForm",
    "RenameItemForm",
    "RenderMarkdownForm",
    "RenderMarkdownOut",
    "ReplaceForm",
    "ReplaceOut",
    "ResolveLinkForm",
    "ResolveLinkOut",
    "ResolveWorkDirErr",
    "ResolveWorkDirForm",
    "ResolveWorkDirOut",
    "RevItem",
    "RewriteLinkDestsForm",
    "RewriteLinkDestsOut",
    "SkippedFile",
    "StatForm",
    "ThemeCatalogItem",
    "ThemeCatalogOut",
    "ThemeExistsForm",
    "ThemeExistsOut",
    "WorkdirInitErr",
    "WorkdirInitForm",
    "WorkspaceError",
    "WorkspaceEventOut",
    "WorkspaceLintFixForm",
    "WorkspaceLintFixOutSchema",
    "WorkspaceLintForm",
    "WorkspaceLintOutSchema",
    "WorkspaceMetaForm",
    "WorkspaceOpenOut",
    "WorkspacePostItem",
    "WorkspacePostsForm",
    "WorkspacePostsOut",
    "WorkspaceReloadOut",
    "WorkspaceResetOut",
    "WorkspaceStatusOut",
    "WriteFileForm",
};

// Walks the value depth first and appends each "$ref" string to out, repeats included. The walk
// goes on into the member after a match, which does nothing for a string but still covers a "$ref"
// key that holds an object or array. Scalars end the recursion.
void collect_refs(const Value& v, std::vector<std::string>& out) {
    if (v.is_object()) {
        for (const auto& [key, member] : v.as_object()) {
            if (key == "$ref" && member.is_string()) out.push_back(member.as_string());
            collect_refs(member, out);
        }
    } else if (v.is_array()) {
        for (const auto& item : v.as_array()) collect_refs(item, out);
    }
}

// Checks that the component list is exactly kComponents, that each reference in the document
// resolves, and that the records named by the route table have a component.
TEST(ApiDoc, ComponentsAndReferences) {
    const Value doc = document_value(base::json::Style::Compact);
    const auto& schemas = doc.as_object().at("components").as_object().at("schemas").as_object();
    std::vector<std::string> names;
    for (const auto& [name, s] : schemas) names.push_back(name);
    // Compares order as well as names, so a new component has to be entered in kComponents at its
    // place in the document.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kComponents), std::end(kComponents)));

    std::vector<std::string> refs;
    collect_refs(doc, refs);
    // A lower bound, so that the loop below cannot pass merely because the walk found few
    // references or none.
    EXPECT_GT(refs.size(), 300u);
    for (const auto& ref : refs) {
        // Fatal, because the next line cuts off these 21 characters and substr throws when the
        // string is shorter than that. "#/components/schemas/ErrFs" leaves "ErrFs".
        ASSERT_TRUE(ref.starts_with("#/components/schemas/")) << ref;
        EXPECT_EQ(schemas.count(ref.substr(21)), 1u) << ref;
    }

    // Every form and record a row names has its component.
    for (const Route& r : route_table()) {
        // Rows outside the document are not skipped here, so their records need components too.
        // The pointer is null for a route that takes no form.
        if (r.form_table) {
            EXPECT_EQ(schemas.count(std::string(r.form_table->name())), 1u) << r.name;
        }
        for (const DocResponse& d : r.responses) {
            // A response may have no record, as with raw bytes or a stream, so the pointer is
            // tested before its name is read.
            if (d.schema) {
                EXPECT_EQ(schemas.count(std::string(d.schema->name())), 1u) << r.name;
            }
        }
    }
    // Operation ids must be unique over the whole document, not just within a path; insert reports
    // false for one already seen.
    std::set<std::string> ids;
    for (const auto& [path, item] : doc.as_object().at("paths").as_object()) {
        for (const auto& [method, op] : item.as_object())
            EXPECT_TRUE(ids.insert(op.as_object().at("operationId").as_string()).second);
    }
}

// Pins the start, the end and the seam between paths and components, leaving the content between
// them to the other tests. The fragments hold no whitespace, so they match the compact style only.
TEST(ApiDoc, Frame) {
    const std::string text = openapi_text(base::json::Style::Compact, route_table());
    EXPECT_TRUE(text.starts_with(
        R"({"openapi":"3.1.0","info":{"title":"vnkn-serve","license":{"name":""},"version":"0.1.0"},"paths":{)"));
    EXPECT_TRUE(text.ends_with(R"(},"tags":[{"name":"vnkn","description":"Quillo API"}]})"));
    EXPECT_NE(text.find(R"(}},"components":{"schemas":{"AppMetaOut":)"), std::string::npos);
}

// The same table must give the same bytes on a repeated call and on calls running at once, which
// would show state carried over or shared between builds.
TEST(ApiDoc, EqualBytesOnEveryBuildAndThread) {
    const std::string first = openapi_text(base::json::Style::Compact, route_table());
    EXPECT_EQ(openapi_text(base::json::Style::Compact, route_table()), first);
    // Sized before the threads start: each one writes through a reference to its own element, and
    // growing the vector would invalidate those references.
    std::vector<std::string> texts(8);
    {
        // The inner block is needed because jthread joins in its destructor. All eight texts are
        // therefore complete before the comparison after the block reads them.
        std::vector<std::jthread> threads;
        for (auto& t : texts)
            threads.emplace_back([&t] { t = openapi_text(base::json::Style::Compact, route_table()); });
    }
    for (const auto& t : texts) EXPECT_EQ(t, first);
}

// The same document leaves by two ways in two styles: the server sends it compact, and the command
// prints it indented with a final newline. Both are compared by bytes with what this process
// builds, then with each other as parsed values, where whitespace no longer counts.
TEST(ApiDoc, ServedAndPrintedDocumentsAreEqual) {
    test_support::ServerProcess server;
    auto got = base::http::get("http://127.0.0.1:" + std::to_string(server.port()) + "/api/openapi.json");
    ASSERT_TRUE(got) << got.error().display_chain();
    EXPECT_EQ(got->status, 200u);
    // A missing header becomes an empty string, so it fails the comparison instead of being
    // dereferenced.
    EXPECT_EQ(got->headers.get("content-type").value_or(""), "application/json");
    EXPECT_EQ(got->body, openapi_text(base::json::Style::Compact, route_table()));

    auto printed = test_support::run_quillo({"openapi"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, openapi_text(base::json::Style::Pretty, route_table()) + "\n");
    auto printed_value = base::json::parse(printed.out);
    auto served_value = base::json::parse(got->body);
    // Both results are dereferenced on the next line, so a parse failure has to end the test here.
    ASSERT_TRUE(printed_value && served_value);
    EXPECT_EQ(*printed_value, *served_value);
}

// Output that cannot be written takes the start-up error path.
TEST(ApiDoc, CommandOutputThatCannotBeWrittenFails) {
    const test_support::TempDir dir;
    for (const char* command : {"openapi", "ping"}) {
        const std::string err_path = (dir.path() / "stderr.txt").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // On Linux, opening /dev/full succeeds and each write to it fails with "no space left on
        // device". The child thus starts normally and meets the error only when it writes or
        // flushes its output.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
        // Both passes use the same file, so O_TRUNC is needed to keep the first command's message
        // from being read as the second's.
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn takes pointers to non-const characters, so the arguments live in strings of
        // their own, which must last until the call has been made. The list ends with a null
        // pointer.
        std::string binary = test_support::quillo_binary();
        std::string arg = command;
        char* argv[] = {binary.data(), arg.data(), nullptr};
        // The child gets an empty environment, so nothing set in the shell that runs the tests can
        // affect the result.
        char* envp[] = {nullptr};
        pid_t pid = 0;
        // posix_spawn returns the error number itself, with 0 for success, and does not report
        // through errno.
        ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        // Waiting first means the child has ended and its message is completely written before the
        // file is read, and it leaves no zombie behind.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code means something only after a normal exit. A child killed by a signal,
        // SIGPIPE or an abort for instance, fails here.
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
        std::ifstream in(err_path);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the fixed start of the message is compared; the system's own error text after it is
        // left open.
        EXPECT_TRUE(err.starts_with("quillo error: write standard output: ")) << command << ": " << err;
    }
}

}  // namespace

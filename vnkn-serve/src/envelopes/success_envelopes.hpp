#pragma once
// The success envelopes of the routes, each declared once by its name and the result its
// `data` holds: a record, an inline text (OkGitText), a list of records (OkPublishHistory) or
// any value (OkWorkspaceMeta).

#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "docx/records.hpp"
#include "envelopes/named_envelopes.hpp"
#include "lumora/records.hpp"
#include "md_links/records.hpp"
#include "pdf/records.hpp"
#include "preview/records.hpp"
#include "publish/records.hpp"
#include "quillo_config/config.hpp"
#include "render/records.hpp"
#include "theme/records.hpp"
#include "vnkn_serve/find/records.hpp"
#include "vnkn_serve/fs/json.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/records.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::httpd {

// Files, configuration, themes, documents, preview and publish.
using OkList = Ok<"OkList", fs::ListDirOut>;
using OkFile = Ok<"OkFile", fs::FileContentOut>;
using OkStat = Ok<"OkStat", fs::FileStatOut>;
using OkEntry = Ok<"OkEntry", fs::DirEntryOut>;
using OkFileMeta = Ok<"OkFileMeta", fs::FileMetaOut>;
using OkQuilloGet = Ok<"OkQuilloGet", quillo::QuilloGetOut>;
using OkThemeExists = Ok<"OkThemeExists", theme::ThemeExistsOut>;
using OkThemeCatalog = Ok<"OkThemeCatalog", theme::ThemeCatalogOut>;
using OkPdfRender = Ok<"OkPdfRender", pdf::PdfRenderOut>;
using OkDocxRender = Ok<"OkDocxRender", docx::DocxRenderOut>;
using OkLumoraPrepareAssets = Ok<"OkLumoraPrepareAssets", lumora_thumbs::LumoraPrepareAssetsOut>;
using OkPreviewStart = Ok<"OkPreviewStart", preview::PreviewStartOut>;
using OkPreviewExport = Ok<"OkPreviewExport", preview::PreviewExportOut>;
using OkPublishServeStart = Ok<"OkPublishServeStart", publish::serve::PublishServeStartOut>;
using OkPublishServeStatus = Ok<"OkPublishServeStatus", publish::serve::PublishServeStatusOut>;
using OkPublishPush = Ok<"OkPublishPush", publish::push::PublishPushOut>;
using OkPublishHistory = Ok<"OkPublishHistory", std::vector<publish::push::PublishHistoryEntry>>;

// Git.
using OkGitStatus = Ok<"OkGitStatus", git::GitStatusOut>;
using OkGitStatusDetail = Ok<"OkGitStatusDetail", git::GitStatusDetailOut>;
using OkGitText = Ok<"OkGitText", std::string>;
using OkGitDiff = Ok<"OkGitDiff", git::GitDiffOut>;
using OkGitClone = Ok<"OkGitClone", git::repo::CloneOut>;
using OkGitHistory = Ok<"OkGitHistory", git::GitHistoryOut>;
using OkGitRevisionDiff = Ok<"OkGitRevisionDiff", git::GitRevisionDiffOut>;
using OkGitRevisionSeek = Ok<"OkGitRevisionSeek", git::GitRevisionSeekOut>;
using OkGitRevisionExport = Ok<"OkGitRevisionExport", git::GitRevisionExportOut>;
using OkGitRevisionExportFile = Ok<"OkGitRevisionExportFile", git::GitRevisionExportFileOut>;
using OkGitSyncStatus = Ok<"OkGitSyncStatus", git::GitSyncStatusOut>;
using OkGitSync = Ok<"OkGitSync", git::GitSyncOut>;
using OkGitTag = Ok<"OkGitTag", git::GitTagOut>;
using OkGitConflictRead = Ok<"OkGitConflictRead", git::GitConflictReadOut>;
using OkGitIgnorePreview = Ok<"OkGitIgnorePreview", git::GitIgnorePreviewOut>;

// Search, workspace sessions and editor services.
using OkFind = Ok<"OkFind", find::FindOut>;
using OkReplace = Ok<"OkReplace", find::ReplaceOut>;
using OkPreview = Ok<"OkPreview", find::PreviewOut>;
using OkWorkspaceOpen = Ok<"OkWorkspaceOpen", workspace::WorkspaceOpenOut>;
using OkWorkspaceStatus = Ok<"OkWorkspaceStatus", workspace::WorkspaceStatusOut>;
using OkWorkspaceReload = Ok<"OkWorkspaceReload", workspace::WorkspaceReloadOut>;
using OkWorkspaceReset = Ok<"OkWorkspaceReset", workspace::WorkspaceResetOut>;
using OkWorkspaceMeta = Ok<"OkWorkspaceMeta", base::json::Value>;
using OkWorkspacePosts = Ok<"OkWorkspacePosts", workspace::posts::WorkspacePostsOut>;
using OkWorkspaceLint = Ok<"OkWorkspaceLint", workspace::lint::WorkspaceLintOutSchema>;
using OkWorkspaceLintFix = Ok<"OkWorkspaceLintFix", workspace::lint::WorkspaceLintFixOutSchema>;
using OkBacklinks = Ok<"OkBacklinks", workspace::backlinks::BacklinksOut>;
using OkResolveLink = Ok<"OkResolveLink", workspace::link_resolve::ResolveLinkOut>;
using OkCompletionLink = Ok<"OkCompletionLink", workspace::completion::CompletionLinkOut>;
using OkCompletionAttrs = Ok<"OkCompletionAttrs", workspace::completion::CompletionAttrsOut>;
using OkRenderMarkdown = Ok<"OkRenderMarkdown", md::render::RenderMarkdownOut>;
using OkListLinkDests = Ok<"OkListLinkDests", md::qomx_links::ListLinkDestsOut>;
using OkRewriteLinkDests = Ok<"OkRewriteLinkDests", md::qomx_links::RewriteLinkDestsOut>;

}  // namespace vnkn_serve::httpd

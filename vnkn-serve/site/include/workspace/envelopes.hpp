#pragma once
// The success envelopes of the workspace and editor-service routes, each declared once by its name and the record
// its `data` holds.

#include "base/json/value.hpp"
#include "envelopes/named_envelopes.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::httpd {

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

}  // namespace vnkn_serve::httpd

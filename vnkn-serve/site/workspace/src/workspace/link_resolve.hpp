#pragma once
// Where a link the editor follows leads: a file of the open workspace (with its fragment), an
// anchor of the same page, or an outside web address. Links go through the publishing engine's
// inner-link resolution, as when the site is rendered, and the site URL found is mapped back to
// the post that owns it.

#include <optional>
#include <string>
#include <string_view>

#include "vantle_markdown/inner_link.hpp"
#include "vantle_publish_core/path_util.hpp"
#include "workspace/forms.hpp"
#include "workspace/manager.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::link_resolve {

using vantle_publish_core::path_util::normalize_url_path;
using vantle_publish_core::path_util::split_url_path_and_fragment;

// The URL before its first "#" (all of it without one).
std::string strip_fragment(std::string_view url);
// The text after the first "#"; none when there is no "#" or nothing follows it.
std::optional<std::string> fragment_from_url(std::string_view url);
// "unresolved" or "ambiguous" with the error's formatted message.
WorkspaceError workspace_error_from_resolve(const vantle_markdown::inner_link::InnerLinkResolveError& error);

// The link `form.raw` of the note `form.fromFile` in the open session (the session lookup is the
// caller's). Errors: "from_file" "from_file is required"; "raw" "empty link" or "empty anchor";
// the resolver's "unresolved" or "ambiguous"; "skipped" "link not followable: `{}`"; "unresolved"
// "cannot map URL to workspace path: `{}`". A link to a media file is "unresolved" and is not
// published. Reads the index; writes nothing.
WorkspaceResult<ResolveLinkOut> resolve_link(const WorkspaceSession& session, const ResolveLinkForm& form);

}  // namespace vnkn_serve::workspace::link_resolve

/*
 * Turns a link written in a note into a workspace file, a same-page anchor or a web address. Blank
 * input and plain anchors are settled first, without touching the engine. What remains is resolved
 * to a site URL, and that URL either leaves as an outside address or is looked up in the engine's
 * index to find its post.
 */
#include "workspace/link_resolve.hpp"

#include <fmt/format.h>

#include <variant>

#include "base/text/white_space.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"

namespace vnkn_serve::workspace::link_resolve {

std::string strip_fragment(std::string_view url) { return split_url_path_and_fragment(url).first; }

std::optional<std::string> fragment_from_url(std::string_view url) { return split_url_path_and_fragment(url).second; }

// Just the Ambiguous alternative is singled out; whatever else the variant holds, now or later, is
// reported as "unresolved".
WorkspaceError workspace_error_from_resolve(const vantle_markdown::inner_link::InnerLinkResolveError& error) {
    using Error = vantle_markdown::inner_link::InnerLinkResolveError;
    const bool ambiguous = std::holds_alternative<Error::Ambiguous>(error.variant());
    return {ambiguous ? "ambiguous" : "unresolved", error.format_message()};
}

WorkspaceResult<ResolveLinkOut> resolve_link(const WorkspaceSession& session, const ResolveLinkForm& form) {
    // Leading slashes go here so that "/cook/a.md" and "cook/a.md" mean the same note; the
    // resolver call below puts exactly one back.
    const std::string_view source = rel_path::without_leading_slashes(base::text::trim(form.from_file));
    if (source.empty()) return std::unexpected(WorkspaceError{"from_file", "from_file is required"});
    const std::string_view link = base::text::trim(form.raw);
    if (link.empty()) return std::unexpected(WorkspaceError{"raw", "empty link"});

    // A "#" followed somewhere by "[[" is not taken as an anchor and goes on to the resolver.
    // Otherwise the leading marks are dropped, so "##intro" gives "intro" and a lone "#" is an
    // error.
    if (link.starts_with('#') && link.find("[[") == std::string_view::npos) {
        std::string_view anchor = link;
        while (anchor.starts_with('#')) anchor.remove_prefix(1);
        if (anchor.empty()) return std::unexpected(WorkspaceError{"raw", "empty anchor"});
        return ResolveLinkOut{std::nullopt, std::string(anchor), std::nullopt};
    }

    const auto& engine = session.host->runtime()->engine();
    // A link to a media file names no post, so it is not published (copied into the dist folder).
    using vantle_publish::assets_resolver::FsAssetResolver;
    const FsAssetResolver resolver(engine, FsAssetResolver::MediaLinks::Unresolved);
    auto resolved = resolver.resolve_inner_link(fmt::format("/{}", source), link);
    if (!resolved) return std::unexpected(workspace_error_from_resolve(resolved.error()));
    // Success has two layers: the resolver may finish without an error and still have no URL to
    // follow, which gets its own code.
    if (!*resolved) return std::unexpected(WorkspaceError{"skipped", fmt::format("link not followable: `{}`", link)});
    const std::string& url = **resolved;

    if (url.starts_with("http://") || url.starts_with("https://")) {
        return ResolveLinkOut{std::nullopt, fragment_from_url(url), strip_fragment(url)};
    }
    // The fragment is set aside before the lookup because the index is searched by normalized path
    // alone; it rejoins the answer at the end.
    auto [path, fragment] = split_url_path_and_fragment(url);
    const auto post = engine->index()->find_by_url_path(normalize_url_path(path));
    if (!post) {
        return std::unexpected(
            WorkspaceError{"unresolved", fmt::format("cannot map URL to workspace path: `{}`", path)});
    }
    return ResolveLinkOut{std::string(rel_path::without_leading_slashes(post->logical_path)), std::move(fragment), std::nullopt};
}

}  // namespace vnkn_serve::workspace::link_resolve

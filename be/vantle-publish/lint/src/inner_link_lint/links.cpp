/*
 * Finds the wiki links of a note that lead nowhere and says why. unresolved_links drives the work:
 * extract_wiki_links takes each link's text and position from the outgoing-links extractor,
 * check_inner_link puts that text to the resolver together with the note's logical path, and each
 * failure becomes an issue at the link's own position. Nothing is kept between calls.
 */
#include <algorithm>

#include "inner_link_lint/inner_link_lint.hpp"
#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"
#include "vantle_publish_core/outgoing_links.hpp"

namespace vantle_publish::inner_link_lint {
namespace {

// The explanation's lines on one line, blank ones left out.
std::string one_line(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Clamping a failed search to the text's size makes the last line end there, and the next
        // pos, size + 1, ends the loop. "a\n\nb" becomes "a b".
        const std::size_t nl = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty()) {
            if (!out.empty()) out += ' ';
            out += line;
        }
        pos = nl + 1;
    }
    return out;
}

}  // namespace

std::vector<WikiLinkHit> extract_wiki_links(std::string_view text) {
    std::vector<WikiLinkHit> hits;
    for (auto& link : vantle_publish_core::outgoing_links::extract_outgoing_links_from_markdown(text))
        hits.push_back({std::move(link.raw), link.line, link.column, link.end_column});
    return hits;
}

std::optional<vantle_publish_core::inner_link::InnerLinkResolveError> check_inner_link(
    const assets_resolver::FsAssetResolver& resolver, std::string_view logical_path, std::string_view raw) {
    auto resolved = resolver.resolve_inner_link(logical_path, raw);
    if (resolved) return std::nullopt;
    return std::move(resolved.error());
}

std::vector<InnerLinkLintIssue> unresolved_links(std::string_view text, std::string_view logical_path,
                                                 const assets_resolver::FsAssetResolver& resolver) {
    std::vector<InnerLinkLintIssue> issues;
    for (auto& hit : extract_wiki_links(text)) {
        auto failed = check_inner_link(resolver, logical_path, hit.raw);
        // Resolved links leave no trace, so an empty result means that every link resolved or that
        // there were none.
        if (!failed) continue;
        issues.push_back(
            {std::move(hit.raw), one_line(failed->format_message()), hit.line, hit.column, hit.end_column});
    }
    return issues;
}

}  // namespace vantle_publish::inner_link_lint

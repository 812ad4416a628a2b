/*
 * Lists the links that lead to one note. Each outgoing link of the given posts is resolved from
 * the path of its post, compared with the query and, if it fits, recorded; links that do not
 * resolve are passed over.
 */
#include "vantle_publish_core/backlinks.hpp"

#include <algorithm>
#include <tuple>

#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::backlinks {

bool fragment_matches(const std::optional<std::string>& wanted, const std::optional<std::string>& link) {
    // An absent or empty fragment on either side matches anything, so a query for one heading also
    // lists links to the whole note.
    if (!wanted || wanted->empty() || !link || link->empty()) return true;
    return *wanted == *link;
}

std::vector<BacklinkItem> collect_backlinks(const std::vector<domain::SharedPost>& posts, const BacklinkQuery& query,
                                            const BacklinkResolver& resolver) {
    const std::string target = path_util::normalize_logical_path(query.target_path);
    std::vector<BacklinkItem> out;
    for (const auto& post : posts) {
        for (const auto& link : post->outgoing_links) {
            auto resolved = resolver.resolve(post->logical_path, link.raw);
            if (!resolved) continue;
            // Agreement of either path or id is enough; a link is dropped only when both differ.
            if (resolved->logical_path != target && resolved->post_id != query.target_id) continue;
            if (!fragment_matches(query.fragment, resolved->fragment)) continue;
            out.push_back({post->logical_path, link.line, link.raw, resolved->fragment, link.snippet});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const BacklinkItem& a, const BacklinkItem& b) {
        return std::tie(a.source_path, a.line, a.raw) < std::tie(b.source_path, b.line, b.raw);
    });
    return out;
}

}  // namespace vantle_publish_core::backlinks

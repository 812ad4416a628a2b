#pragma once
// The wiki links of all posts that lead to one post, through a caller's link resolver.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::backlinks {

struct BacklinkQuery {
    std::string target_path;
    std::string target_id;
    std::optional<std::string> fragment;
};

struct ResolvedLinkTarget {
    std::string logical_path;
    std::string post_id;
    std::optional<std::string> fragment;
};

struct BacklinkItem {
    std::string source_path;
    std::uint32_t line = 0;
    std::string raw;
    std::optional<std::string> fragment;
    std::string snippet;
    friend bool operator==(const BacklinkItem&, const BacklinkItem&) = default;
};

class BacklinkResolver {
public:
    virtual ~BacklinkResolver() = default;
    // Where the link leads; nothing for no post (unresolved, ambiguous, external).
    virtual std::optional<ResolvedLinkTarget> resolve(std::string_view source_path, std::string_view raw) const = 0;
};

// Either fragment absent or empty, or both equal.
bool fragment_matches(const std::optional<std::string>& wanted, const std::optional<std::string>& link);
// Sorted by source path, line, raw target.
std::vector<BacklinkItem> collect_backlinks(const std::vector<domain::SharedPost>& posts, const BacklinkQuery& query,
                                            const BacklinkResolver& resolver);

}  // namespace vantle_publish_core::backlinks

#pragma once
// A fully rendered post as the post-detail cache holds it: the post-detail JSON with the
// navigation structures parsed once from its HTML.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "vantle_publish_core/nav_tree.hpp"

namespace vantle_publish_core::render::doc_ir {

// One link of a navigation document, in document order.
struct FlatNavLink {
    std::string link;   // site-relative, query and fragment kept
    std::string path;   // the URL path alone
    std::string title;  // the anchor's text, untrimmed
    friend bool operator==(const FlatNavLink&, const FlatNavLink&) = default;
};

// The links of "li a" anchors whose href has no "//" and does not start with "#".
std::vector<FlatNavLink> extract_flat_nav_links(std::string_view html);

// The navigation structures are parsed from the HTML on first use, once, and kept with the
// detail: a post page that only shows the detail never parses its HTML again. Copies share them;
// safe to read from many threads at once.
struct CachedPostDetail {
    base::json::Value detail;
    // True when the render that made it read nothing beyond its own note and the index's layout
    // (no card, no macro; see `render::PageReads`), so a page showing it needs no more told.
    bool reads_told = false;

    // The navigation fields come from the "content_html" string, when there is one.
    static CachedPostDetail from_json(base::json::Value detail);
    // The detail with navigation fields of its own instead of those of its HTML.
    static CachedPostDetail with_nav(base::json::Value detail, std::optional<std::vector<nav_tree::NavNode>> nav_nodes,
                                     std::optional<std::vector<FlatNavLink>> flat_nav_links);
    std::optional<std::string_view> content_html() const;
    // The navigation tree of the HTML; absent without "content_html" or when it gives none.
    const std::optional<std::vector<nav_tree::NavNode>>& nav_nodes() const;
    // The links of the HTML in document order; absent without "content_html" or without a link.
    const std::optional<std::vector<FlatNavLink>>& flat_nav_links() const;

private:
    struct Nav;
    const Nav& nav() const;
    std::shared_ptr<Nav> nav_;
};

}  // namespace vantle_publish_core::render::doc_ir

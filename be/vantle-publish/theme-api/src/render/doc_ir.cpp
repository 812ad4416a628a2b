/*
 * Keeps a rendered post's JSON together with navigation data taken from its HTML: a tree of nodes
 * and a flat list of links. The HTML is parsed at the first request for either, and that one parse
 * fills both. Copies of a detail hold the same navigation state through a shared pointer, so a
 * parse made through one copy serves the others. Callers that already have the navigation hand it
 * in through with_nav, and then no parse takes place.
 */
#include "vantle_publish_core/render/doc_ir.hpp"

#include <mutex>

#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_publish_core::render::doc_ir {

namespace {

constexpr std::string_view target = "vantle_publish_core::render::doc_ir";
constexpr std::string_view placeholder_origin = "http://nav.invalid";

const base::html::Selector& list_anchors() {
    static const base::html::Selector selector = base::html::Selector::fixed("li a");
    return selector;
}

}  // namespace

std::vector<FlatNavLink> extract_flat_nav_links(std::string_view html) {
    const base::html::Dom dom = base::html::parse_fragment(html);
    std::vector<FlatNavLink> links;
    for (const base::html::NodeId anchor : list_anchors().select(dom, dom.root())) {
        const std::string href(dom.attr(anchor, "href").value_or(""));
        if (href.find("//") != std::string::npos || href.starts_with('#')) {
            continue;
        }
        auto url = base::url::Url::parse(std::string(placeholder_origin) + href);
        if (!url) {
            base::log::error(target, "parse link src failed: {}", href);
            continue;
        }
        std::string link = url->href();
        while (link.starts_with(placeholder_origin)) {
            link.erase(0, placeholder_origin.size());
        }
        links.push_back({std::move(link), url->path(), vantle_markdown::inner_text(dom, anchor)});
    }
    return links;
}

struct CachedPostDetail::Nav {
    // Guards both fields below; they may be read only after call_once on this flag has returned.
    std::once_flag parsed;
    std::optional<std::vector<nav_tree::NavNode>> nodes;
    std::optional<std::vector<FlatNavLink>> links;
};

CachedPostDetail CachedPostDetail::from_json(base::json::Value detail) {
    CachedPostDetail cached;
    cached.detail = std::move(detail);
    cached.nav_ = std::make_shared<Nav>();
    return cached;
}

CachedPostDetail CachedPostDetail::with_nav(base::json::Value detail,
                                            std::optional<std::vector<nav_tree::NavNode>> nav_nodes,
                                            std::optional<std::vector<FlatNavLink>> flat_nav_links) {
    CachedPostDetail cached = from_json(std::move(detail));
    // Uses up the flag, so nav() later finds it set and does not parse over these values. A
    // nullopt passed in therefore stays nullopt even if the HTML has links.
    std::call_once(cached.nav_->parsed, [&] {
        cached.nav_->nodes = std::move(nav_nodes);
        cached.nav_->links = std::move(flat_nav_links);
    });
    return cached;
}

const CachedPostDetail::Nav& CachedPostDetail::nav() const {
    // Threads that arrive during the parse wait for it. Empty results stay nullopt, and a detail
    // without HTML also uses up the flag, so changing `detail` afterwards does not refresh the
    // navigation.
    std::call_once(nav_->parsed, [this] {
        const auto html = content_html();
        if (!html) return;
        if (auto nodes = nav_tree::parse_html_to_tree(*html); !nodes.empty()) nav_->nodes = std::move(nodes);
        if (auto links = extract_flat_nav_links(*html); !links.empty()) nav_->links = std::move(links);
    });
    return *nav_;
}

const std::optional<std::vector<nav_tree::NavNode>>& CachedPostDetail::nav_nodes() const { return nav().nodes; }

const std::optional<std::vector<FlatNavLink>>& CachedPostDetail::flat_nav_links() const { return nav().links; }

std::optional<std::string_view> CachedPostDetail::content_html() const {
    if (!detail.is_object()) {
        return std::nullopt;
    }
    const base::json::Value* html = detail.find("content_html");
    if (!html || !html->is_string()) {
        return std::nullopt;
    }
    // The view points into `detail`, so it holds only while this object lives and its JSON is
    // unchanged.
    return std::string_view(html->as_string());
}

}  // namespace vantle_publish_core::render::doc_ir

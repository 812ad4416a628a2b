/*
 * Collects the relative links of an HTML page: it parses the page, takes the anchors with an href,
 * skips targets that do not depend on the page's folder and pairs each remaining one with its link
 * text.
 */
#include "vantle_publish_core/render/page.hpp"

#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/text/white_space.hpp"
#include "base/urlencode/urlencode.hpp"

namespace vantle_publish_core::render::page {
namespace {

// Empty targets and "#" fragments count as absolute too, since they stay on the same page.
bool is_absolute_target(std::string_view href) {
    return href.empty() || href.starts_with('#') || href.starts_with('/') || href.starts_with("http://") ||
           href.starts_with("https://") || href.starts_with("javascript:") ||
           href.find("://") != std::string_view::npos;
}

// Runs of white space become one space: "  Read \n more " gives "Read more".
std::string words_joined(std::string_view text) {
    std::string out;
    for (const auto word : base::text::split_white_space(text)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace

std::vector<error::RelativeLinkHit> find_relative_links(std::string_view html) {
    // Built on the first call and reused by later ones.
    static const base::html::Selector links = base::html::Selector::fixed("a[href]");
    const base::html::Dom dom = base::html::parse_document(html);
    std::vector<error::RelativeLinkHit> hits;
    for (const auto a : links.select(dom, dom.root())) {
        const std::string_view href = base::text::trim(dom.attr(a, "href").value_or(""));
        if (is_absolute_target(href)) continue;
        // The target is decoded only after the test, so "%2Fa" counts as relative and is reported
        // as "/a".
        hits.push_back({base::urlencode::urldecode(href), words_joined(dom.text_content(a))});
    }
    return hits;
}

}  // namespace vantle_publish_core::render::page

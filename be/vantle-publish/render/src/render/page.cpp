/*
 * Finds the links of an HTML page whose target is not absolute, and returns each target,
 * URL-decoded, with the link's text. A scan of the raw text comes first, so a page it rules out is
 * never parsed.
 */
#include "vantle_publish_core/render/page.hpp"

#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/text/white_space.hpp"
#include "base/urlencode/urlencode.hpp"
#include "href_scan.hpp"

namespace vantle_publish_core::render::page {
namespace {

bool is_absolute_target(std::string_view href) {
    return href_scan::begins_absolute(href) || href.find("://") != std::string_view::npos;
}

// Runs of white space become one space, so link text broken over several lines is reported as one
// line. Blank text gives an empty string.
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
    if (!href_scan::may_hold_relative_link(html)) return {};
    static const base::html::Selector links = base::html::Selector::fixed("a[href]");
    const base::html::Dom dom = base::html::parse_document(html);
    std::vector<error::RelativeLinkHit> hits;
    for (const auto a : links.select(dom, dom.root())) {
        const std::string_view href = base::text::trim(dom.attr(a, "href").value_or(""));
        if (is_absolute_target(href)) continue;
        hits.push_back({base::urlencode::urldecode(href), words_joined(dom.text_content(a))});
    }
    return hits;
}

}  // namespace vantle_publish_core::render::page

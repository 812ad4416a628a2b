// Fuzzes the link discovery of the export crawl over a fetched page: the page's anchors are
// resolved against its URL on the preview's origin, the links the crawl follows rewritten to site
// paths (relative to the page when the first input byte asks for it) and every link collected for
// the queue. The rest of the input is the page's HTML. A collected link must be absolute and
// without fragment; a followed link rewritten must still lead to the site from the page's path,
// never to another host or scheme. A page the export writes straight from its markup
// (`plain_document`) must come out as its parsed tree is written, with that tree's anchors' hrefs,
// each where the written text holds it, and its title.
// A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/html/parse.hpp"
#include "base/html/plain_document.hpp"
#include "base/html/selector.hpp"
#include "base/html/serialize.hpp"
#include "base/url/url.hpp"
#include "export/follow_rule.hpp"
#include "export/page_links.hpp"
#include "fuzz_rules.hpp"
#include "vantle_markdown/dom.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxText = 32 * 1024;

void check_plain_as_parsed(std::string_view html, const base::html::Dom& dom, const base::html::Selector& anchors) {
    const auto plain = base::html::plain_document(html);
    if (!plain) return;
    if (plain->html != base::html::outer_html(dom, dom.root())) broken("plain page written unlike its tree", html);
    std::vector<std::string> hrefs;
    for (base::html::NodeId anchor : anchors.select(dom, dom.root()))
        if (auto href = dom.attr(anchor, "href")) hrefs.emplace_back(*href);
    if (plain->hrefs.size() != hrefs.size()) broken("plain page's hrefs unlike its tree's", html);
    for (std::size_t i = 0; i < hrefs.size(); ++i) {
        const base::html::PlainHref& href = plain->hrefs[i];
        std::string escaped;
        base::html::append_escaped_attribute(href.value, escaped);
        if (href.value != hrefs[i] || href.end < href.begin || href.end > plain->html.size() ||
            plain->html.compare(href.begin, href.end - href.begin, escaped) != 0)
            broken("plain page's href unlike its tree's", href.value);
    }
    static const base::html::Selector title_selector = base::html::Selector::fixed("title");
    const base::html::NodeId title = title_selector.select_first(dom, dom.root());
    if (plain->title != (title == base::html::no_node ? std::string() : dom.text_content(title)))
        broken("plain page's title unlike its tree's", plain->title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxText) return 0;
    namespace ex = vantle_publish_core::export_;
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    ex::SiteExportOptions options;
    options.origin = "http://127.0.0.1:10027";
    options.base_prefix = "docs";
    options.stop_urls = {"/docs/private"};
    options.relative_link = (data[0] & 1) != 0;
    static const base::url::Url page = *base::url::Url::parse("http://127.0.0.1:10027/docs/a/page%20one.html?x=1");

    base::html::Dom dom = base::html::parse_document(html);
    static const base::html::Selector anchors = base::html::Selector::fixed("a");
    check_plain_as_parsed(html, dom, anchors);
    // The anchors whose links the crawl follows, by the link as written.
    std::vector<std::pair<base::html::NodeId, std::string>> followed;
    for (base::html::NodeId anchor : anchors.select(dom, dom.root())) {
        const auto href = vantle_markdown::element_attr(dom, anchor, "href");
        if (!href || href->starts_with('#')) continue;
        if (auto absolute = page.join(*href); absolute && ex::page_links::is_export_follow(options, absolute->href()))
            followed.emplace_back(anchor, std::string(*href));
    }
    auto links = ex::page_links::rewrite_links(dom, page, options);
    if (!links) return 0;
    for (const auto& [link, from] : *links) {
        if (from != page.href()) broken("link collected from another page", from);
        auto parsed = base::url::Url::parse(link);
        if (!parsed) broken("collected link is not absolute", link);
        if (link.find('#') != std::string::npos) broken("collected link keeps its fragment", link);
    }
    // The page's own address in the export has the same path: a rewritten link must still lead
    // to the site, never to another host or scheme.
    static const base::url::Url origin = *base::url::Url::parse(options.origin);
    for (const auto& [anchor, written] : followed) {
        const auto href = vantle_markdown::element_attr(dom, anchor, "href");
        if (!href) broken("followed link lost its href", written);
        auto target = page.join(*href);
        if (!target || !ex::follow_rule::is_on_origin(*target, origin))
            broken("followed link leads off the site", *href);
    }
    return 0;
}

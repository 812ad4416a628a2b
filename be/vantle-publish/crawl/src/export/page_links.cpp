/*
 * Rewrites the hrefs of a page's anchors for the export and gathers the links found on the way.
 * Both `rewrite_links` forms make one `PageLinks` per page, pass it the hrefs in turn and take its
 * collected links at the end. For each href it answers with a new text, with nothing when the old
 * one stays, or with an error that ends the whole page. After an error a parsed page may already
 * have some hrefs changed, while the markup form leaves `page.html` as it was.
 */
#include "export/page_links.hpp"

#include <fmt/format.h>

#include "base/html/selector.hpp"
#include "base/html/serialize.hpp"
#include "base/log/log.hpp"
#include "base/text/slug.hpp"
#include "base/urlencode/urlencode.hpp"
#include "export/follow_rule.hpp"
#include "export/path.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_publish_core::export_::page_links {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::export::download";

const base::html::Selector& link_selector() {
    static const base::html::Selector selector = base::html::Selector::fixed("a");
    return selector;
}

base::Result<base::url::Url> resolve(std::string_view href, const base::url::Url& page_url) {
    // An absolute href needs no base, and its failure gets a context of its own.
    if (path::is_absolute_http_url(href)) {
        auto url = base::url::Url::parse(href);
        if (!url) return std::unexpected(std::move(url.error()).context("parse url failed"));
        return url;
    }
    auto url = base::url::Url::parse(href, page_url);
    if (!url) return std::unexpected(std::move(url.error()).context("make absolute url failed"));
    return url;
}

bool has_local_key(const base::url::Url& url) {
    for (const auto& [key, value] : url.query_pairs())
        if (key == "__") return true;
    return false;
}

// `shown_from` serves only the error message: one caller shows the page URL there, the other the
// page path.
base::Result<std::string> relative_or_error(std::string_view from, std::string_view to, std::string_view shown_from) {
    auto relative = path::make_relative_path(from, to);
    if (!relative) return base::err::fail(fmt::format("make relative path failed: {} -> {}", shown_from, to));
    return std::move(*relative);
}

// A link marked local ("__" in its query): its bare path, its fragment as a heading slug.
base::Result<std::string> local_link_target(const base::url::Url& link, const base::url::Url& page_url,
                                            std::string_view page_path, bool relative) {
    std::string target = base::urlencode::urldecode(link.path());
    // The path is made relative before the fragment is added, so the fragment takes no part in the
    // path calculation.
    if (relative) {
        auto made = relative_or_error(page_path, target, page_url.href());
        if (!made) return made;
        target = std::move(*made);
    }
    if (auto fragment = link.fragment()) {
        target += '#';
        // Decoded before slugging, or the percent escapes would be slugged as if they were text.
        target += base::text::slugify(base::urlencode::urldecode(*fragment));
    }
    return target;
}

}  // namespace

bool is_export_follow(const SiteExportOptions& options, std::string_view url) {
    // Trims the options just as the `PageLinks` constructor does, so both apply the same rule, but
    // the origin is parsed again on each call.
    return follow_rule::is_follow(url, follow_rule::strip_trailing_slashes(options.origin),
                                  follow_rule::strip_leading_slashes(options.base_prefix), options.stop_urls);
}

base::Result<std::string> export_follow_link_target_path(const base::url::Url& link, std::string_view page_path,
                                                         bool relative, std::optional<std::string_view> fragment) {
    std::string target = base::urlencode::urldecode(link.path());
    if (relative) {
        auto made = relative_or_error(page_path, target, page_path);
        if (!made) return made;
        target = std::move(*made);
    }
    // An empty fragment is still a fragment: the href "b.html#" keeps its "#" at the end.
    if (fragment) target = fmt::format("{}#{}", target, *fragment);
    return target;
}

PageLinks::PageLinks(const base::url::Url& page_url, const SiteExportOptions& options)
    : page_url_(page_url),
      options_(options),
      page_(page_url.href()),
      page_path_(base::urlencode::urldecode(page_url.path())),
      base_prefix_(follow_rule::strip_leading_slashes(options.base_prefix)) {
    // Parsed once for every link of the page.
    if (auto origin = base::url::Url::parse(follow_rule::strip_trailing_slashes(options.origin)))
        origin_ = std::move(*origin);
}

base::Result<std::optional<std::string>> PageLinks::rewrite(std::string_view written) {
    // Such an href points into the page itself, so it returns before it could be resolved to the
    // page's own URL and collected.
    if (written.starts_with('#')) return std::nullopt;
    // `fragment` below is a view into this copy, which therefore has to live until the target is
    // built.
    const std::string href(written);
    auto link = resolve(href, page_url_);
    if (!link) return std::unexpected(std::move(link.error()));

    if (has_local_key(*link)) {
        link->set_query(std::nullopt);
        auto target = local_link_target(*link, page_url_, page_path_, options_.relative_link);
        if (!target) return std::unexpected(std::move(target.error()));
        return std::move(*target);
    }

    // The fragment is cut from the href as written, since a URL parser may percent-encode it:
    // "b.html#a b" keeps "a b".
    const std::size_t hash = href.find('#');
    const std::optional<std::string_view> fragment =
        hash == std::string::npos ? std::nullopt : std::optional(std::string_view(href).substr(hash + 1));
    // Dropped before the URL is serialised, so "b.html#x" and "b.html#y" are collected under the
    // same address.
    link->set_fragment(std::nullopt);
    std::string absolute = link->href();
    const bool ignored = url_queue::UrlQueue::is_ignore(absolute);
    base::log::debug(kTarget, "found link: {}, abs_url: {}, is_ignore: {}, from: {}", href, absolute, ignored, page_);
    std::optional<std::string> rewritten;
    // An ignored link gets its site path without the follow rule being asked, so this holds even
    // outside the base prefix.
    if (ignored || (origin_ && follow_rule::is_follow(*link, *origin_, base_prefix_, options_.stop_urls))) {
        auto target = export_follow_link_target_path(*link, page_path_, options_.relative_link, fragment);
        if (!target) return std::unexpected(std::move(target.error()));
        rewritten = std::move(*target);
    }
    // Links that keep their href are collected as well, so `found` may hold URLs the follow rule
    // refuses. The move comes last because the log and the ignore test read `absolute` first.
    found_.emplace_back(std::move(absolute), page_);
    return rewritten;
}

base::Result<std::vector<url_queue::QueuedUrl>> rewrite_links(base::html::Dom& dom, const base::url::Url& page_url,
                                                              const SiteExportOptions& options) {
    PageLinks links(page_url, options);
    for (base::html::NodeId anchor : link_selector().select(dom, dom.root())) {
        auto attr = vantle_markdown::element_attr(dom, anchor, "href");
        // An anchor without an href, such as a bare jump target, is no link.
        if (!attr) continue;
        auto rewritten = links.rewrite(*attr);
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        if (*rewritten) vantle_markdown::set_attr(dom, anchor, "href", std::move(**rewritten));
    }
    return std::move(links.found());
}

base::Result<std::vector<url_queue::QueuedUrl>> rewrite_links(base::html::PlainDocument& page,
                                                              const base::url::Url& page_url,
                                                              const SiteExportOptions& options) {
    PageLinks links(page_url, options);
    std::string html;
    // The offset in `page.html` up to which the text is already in `html`. With an href at 10 to
    // 15, bytes 0 to 9 are copied, the new value is added and this becomes 15. The hrefs must come
    // in ascending order without overlap, or `href.begin - copied` would wrap around.
    std::size_t copied = 0;
    for (const base::html::PlainHref& href : page.hrefs) {
        auto rewritten = links.rewrite(href.value);
        if (!rewritten) return std::unexpected(std::move(rewritten.error()));
        // The old text is not lost: `copied` stays put, so the next copy takes it along.
        if (!*rewritten) continue;
        // Reserved at the first rewritten href, with an eighth to spare for longer values: 8000
        // bytes of page reserve 9000.
        if (html.empty()) html.reserve(page.html.size() + page.html.size() / 8);
        html.append(page.html, copied, href.begin - copied);
        // The value goes straight into markup, so characters that would end the attribute must be
        // escaped.
        base::html::append_escaped_attribute(**rewritten, html);
        copied = href.end;
    }
    // Zero means that no href was rewritten, and the page then keeps its text without a copy.
    // Otherwise the part after the last new href still has to be added.
    if (copied != 0) {
        html.append(page.html, copied);
        page.html = std::move(html);
    }
    return std::move(links.found());
}

}  // namespace vantle_publish_core::export_::page_links

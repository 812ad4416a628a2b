#include "export/page_links.hpp"

#include <fmt/format.h>

#include "base/html/selector.hpp"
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

base::Result<std::string> relative_or_error(std::string_view from, std::string_view to, std::string_view shown_from) {
    auto relative = path::make_relative_path(from, to);
    if (!relative) return base::err::fail(fmt::format("make relative path failed: {} -> {}", shown_from, to));
    return std::move(*relative);
}

// A link marked local ("__" in its query): its bare path, its fragment as a heading slug.
base::Result<std::string> local_link_target(const base::url::Url& link, const base::url::Url& page_url,
                                            std::string_view page_path, bool relative) {
    std::string target = base::urlencode::urldecode(link.path());
    if (relative) {
        auto made = relative_or_error(page_path, target, page_url.href());
        if (!made) return made;
        target = std::move(*made);
    }
    if (auto fragment = link.fragment()) target += "#" + base::text::slugify(base::urlencode::urldecode(*fragment));
    return target;
}

}  // namespace

bool is_export_follow(const SiteExportOptions& options, std::string_view url) {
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
    if (fragment) target = fmt::format("{}#{}", target, *fragment);
    return target;
}

base::Result<std::vector<url_queue::QueuedUrl>> rewrite_links(base::html::Dom& dom, const base::url::Url& page_url,
                                                              const SiteExportOptions& options) {
    const std::string page = page_url.href();
    const std::string page_path = base::urlencode::urldecode(page_url.path());
    // Parsed once for every link of the page.
    const auto origin = base::url::Url::parse(follow_rule::strip_trailing_slashes(options.origin));
    const std::string_view base_prefix = follow_rule::strip_leading_slashes(options.base_prefix);
    std::vector<url_queue::QueuedUrl> found;
    for (base::html::NodeId anchor : link_selector().select(dom, dom.root())) {
        auto attr = vantle_markdown::element_attr(dom, anchor, "href");
        if (!attr || attr->starts_with('#')) continue;
        const std::string href(*attr);
        auto link = resolve(href, page_url);
        if (!link) return std::unexpected(std::move(link.error()));

        if (has_local_key(*link)) {
            link->set_query(std::nullopt);
            auto target = local_link_target(*link, page_url, page_path, options.relative_link);
            if (!target) return std::unexpected(std::move(target.error()));
            vantle_markdown::set_attr(dom, anchor, "href", std::move(*target));
            continue;
        }

        const std::size_t hash = href.find('#');
        const std::optional<std::string_view> fragment =
            hash == std::string::npos ? std::nullopt : std::optional(std::string_view(href).substr(hash + 1));
        link->set_fragment(std::nullopt);
        std::string absolute = link->href();
        const bool ignored = url_queue::UrlQueue::is_ignore(absolute);
        base::log::debug(kTarget, "found link: {}, abs_url: {}, is_ignore: {}, from: {}", href, absolute, ignored,
                         page);
        if (ignored || (origin && follow_rule::is_follow(*link, *origin, base_prefix, options.stop_urls))) {
            auto target = export_follow_link_target_path(*link, page_path, options.relative_link, fragment);
            if (!target) return std::unexpected(std::move(target.error()));
            vantle_markdown::set_attr(dom, anchor, "href", std::move(*target));
        }
        found.emplace_back(std::move(absolute), page);
    }
    return found;
}

}  // namespace vantle_publish_core::export_::page_links

#pragma once
// The links of a fetched page: site links rewritten to site paths (relative to the page when the
// export asks for it), the page's links to other pages collected for the crawl.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"
#include "base/html/plain_document.hpp"
#include "base/url/url.hpp"
#include "vantle_publish_core/export/options.hpp"
#include "vantle_publish_core/export/url_queue.hpp"

namespace vantle_publish_core::export_::page_links {

// The rule of `UrlQueue::is_follow` with the options' origin, base prefix and stop URLs.
bool is_export_follow(const SiteExportOptions& options, std::string_view url);

// The href of a crawled link: its decoded path (its query left out), made relative to the decoded
// page path `page_path` when `relative`, then "#" and `fragment` as written. Error: "make relative
// path failed: {page path} -> {target}".
base::Result<std::string> export_follow_link_target_path(const base::url::Url& link, std::string_view page_path,
                                                         bool relative, std::optional<std::string_view> fragment);

// The hrefs of the page at `page_url` rewritten and its links collected (absolute, without
// fragment, each with the page URL as its from), one anchor after the other in document order.
// An href of "#…" is left alone; one whose query has the key "__" becomes the bare path with its
// fragment as a heading slug and is not collected; a crawled (or not-followed) link becomes its
// site path; a link elsewhere keeps its href. Errors: "parse url failed", "make absolute url
// failed", "make relative path failed: {} -> {}". The page URL and the options must outlive it.
class PageLinks {
public:
    PageLinks(const base::url::Url& page_url, const SiteExportOptions& options);

    // The new href of an anchor whose href is `href`, or nothing when it stays; its link, if it
    // gives one, is added to `found`.
    base::Result<std::optional<std::string>> rewrite(std::string_view href);

    std::vector<url_queue::QueuedUrl>& found() { return found_; }

private:
    const base::url::Url& page_url_;
    const SiteExportOptions& options_;
    std::string page_;
    std::string page_path_;
    std::optional<base::url::Url> origin_;
    std::string_view base_prefix_;
    std::vector<url_queue::QueuedUrl> found_;
};

// Every anchor of the parsed page rewritten as `PageLinks` does; its links in document order.
base::Result<std::vector<url_queue::QueuedUrl>> rewrite_links(base::html::Dom& dom, const base::url::Url& page_url,
                                                              const SiteExportOptions& options);

// The same for a page written straight from its markup: `page.html` with the new hrefs in place.
base::Result<std::vector<url_queue::QueuedUrl>> rewrite_links(base::html::PlainDocument& page,
                                                              const base::url::Url& page_url,
                                                              const SiteExportOptions& options);

}  // namespace vantle_publish_core::export_::page_links

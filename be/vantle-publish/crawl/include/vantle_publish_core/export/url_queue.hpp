#pragma once
// The frontier and ledger of one static export crawl: which links are crawled (same origin, under
// the base prefix, not under a stop URL, not marked "not followed", not a static asset), which URLs
// were ever queued, which pages were fetched or failed, and from the fetched pages the page list of
// `publish_map.json` and the redirect and rewrite rules of the nginx and vercel rule files.
//
// The queue is a stack: links found last on the page processed last are taken first, so the crawl
// goes depth-first. It holds no lock; one user at a time.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "base/url/url.hpp"
#include "vantle_publish_core/export/export_error.hpp"
#include "vantle_publish_core/export/link_meta.hpp"

namespace vantle_publish_core::export_::url_queue {

using export_error::ExportFailedItem;
using link_meta::LinkMeta;

// A URL to fetch and the URL of the page that linked to it.
using QueuedUrl = std::pair<std::string, std::string>;

// The "from" of entry URLs.
inline constexpr std::string_view kUserInput = "<User Input>";

class UrlQueue {
public:
    // `origin`: scheme, host and port of the preview server, no trailing "/"; `base_prefix` with or
    // without leading "/"; `stop_urls`: path prefixes never crawled. Errors: "no entrypoints",
    // "not support absolute url entrypoint", "invalid entrypoint {entry}, {base prefix}".
    static base::Result<UrlQueue> create(const std::vector<std::string>& entrypoints, std::string origin,
                                         std::string_view base_prefix, std::vector<std::string> stop_urls);

    // The next URL to fetch. A URL whose path and query set repeat a page handed out before or
    // fetched is dropped; a URL whose path was handed out under other queries carries their pairs
    // over (a page fetched as /x.html?__sh=1 makes a later /x.html come out as /x.html?__sh=1).
    // A page counts from the moment it is handed out, so page tasks that run at once never fetch
    // one page twice.
    std::optional<QueuedUrl> pop();
    // Queues a link found on the page `from`: false when it is not crawled; true when it is newly
    // queued or was queued before.
    bool try_push(const std::string& url, const std::string& from);
    // Records a fetched page under the URL as requested; the first record of a URL wins.
    void mark_downloaded(const std::string& url, LinkMeta meta);
    // Records a page the preview server answered with a failure status.
    void add_failed(ExportFailedItem item) { failed_.push_back(std::move(item)); }

    // Under the origin, not under a stop URL, under the base prefix.
    bool is_follow(std::string_view url) const;
    // The query (up to a second "?") contains "__not_follow" or "...".
    static bool is_ignore(std::string_view url);
    // The path of an absolute URL (or the text itself) names a file other than .html or .htm.
    static bool is_static_asset_url(std::string_view url);
    static bool is_static_asset_path(std::string_view path);

    std::size_t pending_count() const { return pending_.size(); }
    const std::vector<ExportFailedItem>& failed() const { return failed_; }
    // Distinct page keys among the fetched pages (query variants, /a/ and /a/index.html count once).
    std::size_t downloaded_count() const;

    // The fetched pages sorted by page key, byte by byte (the site root first).
    std::vector<LinkMeta> get_success_map() const;
    // Lines "{source}\t{destination};" and the same rules as maps; order unspecified.
    std::vector<std::string> get_nginx_rewrite_url_map() const;
    std::vector<std::string> get_nginx_redirect_url_map() const;
    std::map<std::string, std::string> get_vercel_rewrite_url_map() const;
    std::map<std::string, std::string> get_vercel_redirect_url_map() const;

private:
    UrlQueue(std::string origin, std::string base_prefix, std::vector<std::string> stop_urls)
        : origin_(std::move(origin)),
          origin_url_(parsed_origin(origin_)),
          base_prefix_(std::move(base_prefix)),
          stop_urls_(std::move(stop_urls)) {}
    static std::optional<base::url::Url> parsed_origin(std::string_view origin);
    bool is_follow_parsed(const base::url::Url& url) const;

    std::deque<QueuedUrl> pending_;
    std::vector<ExportFailedItem> failed_;
    std::string origin_;
    // The origin parsed once, for the rule every found link is tested by; none when it does not parse.
    std::optional<base::url::Url> origin_url_;
    std::string base_prefix_;  // without leading "/"
    std::vector<std::string> stop_urls_;
    std::unordered_map<std::string, LinkMeta> downloaded_;
    std::unordered_set<std::string> seen_;
    // The query sets handed out by `pop` or fetched under each decoded page path.
    std::unordered_map<std::string, std::set<std::set<link_meta::QueryPair>>> claimed_queries_;
};

}  // namespace vantle_publish_core::export_::url_queue

/*
 * Decides which pages of a site a crawl fetches and in what order, and keeps the records of the
 * fetched ones. Entry points seed the pending list, found links go to its front, pop hands out the
 * next address, and mark_downloaded stores the outcome. seen_ drops repeated URL texts when they
 * are added, while claimed_queries_ compares decoded paths and query pairs when they are popped,
 * so different spellings of one address meet there. Nothing in these methods locks, so callers on
 * several threads must take turns.
 */
#include "vantle_publish_core/export/url_queue.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/url/encode.hpp"
#include "base/url/url.hpp"
#include "base/urlencode/urlencode.hpp"
#include "export/follow_rule.hpp"
#include "export/path.hpp"

namespace vantle_publish_core::export_::url_queue {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::export::url_queue";

// As a set, "?b=2&a=1" and "?a=1&b=2" compare equal, and a repeated pair counts once.
std::set<link_meta::QueryPair> query_set(const base::url::Url& url) {
    auto pairs = url.query_pairs();
    return std::set<link_meta::QueryPair>(std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
}

}  // namespace

base::Result<UrlQueue> UrlQueue::create(const std::vector<std::string>& entrypoints, std::string origin,
                                        std::string_view base_prefix, std::vector<std::string> stop_urls) {
    if (entrypoints.empty()) return base::err::fail("no entrypoints");
    UrlQueue queue(std::move(origin), std::string(follow_rule::strip_leading_slashes(base_prefix)),
                   std::move(stop_urls));
    std::vector<std::string> urls;
    for (const std::string& entry : entrypoints) {
        if (path::is_absolute_http_url(entry)) return base::err::fail("not support absolute url entrypoint");
        const std::string_view stripped = follow_rule::strip_leading_slashes(entry);
        // Both sides have lost their leading slashes, so "/docs/a.html" is compared as
        // "docs/a.html". An empty prefix admits every entry.
        if (!stripped.starts_with(queue.base_prefix_))
            return base::err::fail(fmt::format("invalid entrypoint {}, {}", stripped, queue.base_prefix_));
        // The origin must come without a trailing slash, since one is added here: the entry "/"
        // becomes the origin followed by a single "/".
        std::string url = fmt::format("{}/{}", queue.origin_, stripped);
        if (queue.seen_.insert(url).second) urls.push_back(std::move(url));
    }
    base::log::debug(kTarget, "url queue entrypoints: {}", fmt::join(urls, ", "));
    for (std::string& url : urls) queue.pending_.emplace_back(std::move(url), std::string(kUserInput));
    return queue;
}

// Skips entries whose query is already claimed for their path. The first query of a path goes out
// unchanged; a later, new one is merged with all claimed pairs. With the empty query claimed,
// "/p.html?b=2&a=1" goes out as "/p.html?a=1&b=2", and a pending "/p.html?a=1&b=2" is then
// dropped.
std::optional<QueuedUrl> UrlQueue::pop() {
    while (!pending_.empty()) {
        QueuedUrl next = std::move(pending_.front());
        pending_.pop_front();
        auto url = base::url::Url::parse(next.first);
        if (!url) return next;
        // Fetched pages are keyed by their decoded path, so the popped path is decoded too: a page
        // whose path needs escapes is recognised like any other.
        std::set<std::set<link_meta::QueryPair>>& claimed = claimed_queries_[base::urlencode::urldecode(url->path())];
        std::set<link_meta::QueryPair> query = query_set(*url);
        if (claimed.contains(query)) continue;
        if (claimed.empty()) {
            claimed.insert(std::move(query));
            return next;
        }
        for (const auto& pairs : claimed) query.insert(pairs.begin(), pairs.end());
        const std::vector<link_meta::QueryPair> merged(query.begin(), query.end());
        url->set_query(base::url::form_urlencode_pairs(merged));
        claimed.insert(std::move(query));
        std::string rebuilt = url->href();
        // The rebuilt text may differ from the one that was pushed, so it is recorded too and a
        // later link spelled this way is not queued again.
        seen_.insert(rebuilt);
        return QueuedUrl{std::move(rebuilt), std::move(next.second)};
    }
    return std::nullopt;
}

// True means the link belongs to the crawl, not that it was queued now: a URL seen before also
// gives true. New links go to the front, so the crawl runs depth first and takes the last link of
// a page first.
bool UrlQueue::try_push(const std::string& url, const std::string& from) {
    const auto parsed = base::url::Url::parse(url);
    if (!parsed || !is_follow_parsed(*parsed) || is_ignore(url) || is_static_asset_path(parsed->path())) return false;
    if (!seen_.insert(url).second) return true;
    pending_.emplace_front(url, from);
    return true;
}

// The first record of a URL is kept. Its path and query are claimed here as well, so pending links
// to the same page are skipped by pop. The claim must precede the emplace, which moves meta away.
void UrlQueue::mark_downloaded(const std::string& url, LinkMeta meta) {
    if (downloaded_.contains(url)) return;
    claimed_queries_[meta.url_path].insert(meta.query_string_pairs());
    downloaded_.emplace(url, std::move(meta));
}

std::optional<base::url::Url> UrlQueue::parsed_origin(std::string_view origin) {
    auto parsed = base::url::Url::parse(origin);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

bool UrlQueue::is_follow_parsed(const base::url::Url& url) const {
    // Without a parsed origin no URL is followed.
    return origin_url_ && follow_rule::is_follow(url, *origin_url_, base_prefix_, stop_urls_);
}

bool UrlQueue::is_follow(std::string_view url) const {
    const auto parsed = base::url::Url::parse(url);
    return parsed && is_follow_parsed(*parsed);
}

bool UrlQueue::is_ignore(std::string_view url) {
    const std::size_t mark = url.find('?');
    if (mark == std::string_view::npos) return false;
    std::string_view query = url.substr(mark + 1);
    // Only the text between the first and second "?" is searched: "/a?x=1?..." is not ignored, but
    // "/a?x=..." is.
    query = query.substr(0, query.find('?'));
    return query.find("__not_follow") != std::string_view::npos || query.find("...") != std::string_view::npos;
}

bool UrlQueue::is_static_asset_url(std::string_view url) {
    if (auto parsed = base::url::Url::parse(url)) return is_static_asset_path(parsed->path());
    return is_static_asset_path(url);
}

// "/app.css" is an asset, while "/guide", "/docs/", "/a.HTML" and "/.name" are not: they have no
// extension, no file name, a page extension in another case, or just a leading dot.
bool UrlQueue::is_static_asset_path(std::string_view path) {
    path = path.substr(0, path.find('?'));
    path = path.substr(0, path.find('#'));
    if (path.empty() || path.ends_with('/')) return false;
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = segment.substr(dot + 1);
    return !base::text::eq_ignore_ascii_case(extension, "html") && !base::text::eq_ignore_ascii_case(extension, "htm");
}

std::size_t UrlQueue::downloaded_count() const {
    std::unordered_set<std::string> keys;
    for (const auto& [url, meta] : downloaded_) keys.insert(meta.page_key());
    return keys.size();
}

std::vector<LinkMeta> UrlQueue::get_success_map() const {
    std::vector<std::pair<std::string, const LinkMeta*>> keyed;
    keyed.reserve(downloaded_.size());
    for (const auto& [url, meta] : downloaded_) keyed.emplace_back(meta.page_key(), &meta);
    // Records with equal keys stay in the list, so it can be longer than downloaded_count, which
    // counts distinct keys. The pointers avoid copying records while sorting.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LinkMeta> out;
    out.reserve(keyed.size());
    for (const auto& [key, meta] : keyed) out.push_back(*meta);
    return out;
}

}  // namespace vantle_publish_core::export_::url_queue

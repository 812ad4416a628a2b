#pragma once
// The search-index push that follows a static export: the site configuration's "algolia"
// section (or "algolia_search" when that key is absent) and the push it asks for. The push
// empties the index (all of it, or the records of the configured site and channel), writes the
// index settings, then posts the records of every HTML page of the export folder, at most ten
// pages at a time, each request with its own client and a 5-second limit. Pages that fail are
// kept in a failure cache file; a failed push never changes the export's own result.
//
// Requests go over HTTPS to the write host of the application id; the variable
// VANTLE_ALGOLIA_BASE_URL, read per push, names another base URL ("http://127.0.0.1:9000").
// The admin key (the section's `admin_key`, else ALGOLIA_ADMIN_KEY) is never logged and never
// part of an error text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace base::async {
class Runtime;
}

namespace vnkp_algolia::config {

// The section as read: texts taken as they stand, other JSON values as their compact JSON text.
struct AlgoliaConfig {
    bool push_on_export = false;
    std::string app_id;
    // Kept as configured; the push does not use it.
    std::string api_key;
    std::optional<std::string> admin_key;
    std::string index_name;
    std::optional<std::string> site;
    std::optional<std::string> channel;
    std::optional<std::string> url_base;
    std::string body_selector = ".markdown-body";
    // None: the page's "title" element.
    std::optional<std::string> title_selector;
    // Lower-case language codes ("en", "pt-br").
    std::vector<std::string> languages;
};

// The section of a materialised site configuration (an object of top-level keys). None when
// neither key is there or when the chosen section cannot be read: not an object or an array of
// the fields in order, or `push_on_export` not a boolean; the other key is not tried then.
std::optional<AlgoliaConfig> parse_algolia_config(const base::json::Value& site_config);

// A finished walk over the export folder.
struct PushSummary {
    std::uint64_t pages_ok = 0;
    std::uint64_t pages_failed = 0;
    // Records posted by the pages that succeeded.
    std::uint64_t chunks = 0;
    std::uint64_t elapsed_secs = 0;
};

// Pushes the export in `dist_dir` when the section asks for it; nothing (a skip, with a warning
// or error line when the section is incomplete) when it does not. Errors: the failed reset
// ("failed to clear index {}: {}", ...), "invalid url_base", "walk index task join". A failing
// page is counted, logged and recorded in `failed_cache_path`; the walk goes on. The caller
// keeps the runtime alive until the push ends.
boost::asio::awaitable<base::Result<std::optional<PushSummary>>> try_push_dist_after_export(
    base::async::Runtime& runtime, base::json::Value site_config, std::string dist_dir,
    std::string failed_cache_path);

}  // namespace vnkp_algolia::config

#pragma once
// The walk over the export folder: every HTML page becomes a page task (at most ten at once)
// that extracts the page's records and posts them one after another; results are gathered in
// the order the tasks started. Folders reached through links are not entered.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api.hpp"
#include "base/err/error.hpp"
#include "vnkp_algolia/config.hpp"

namespace base::async {
class Runtime;
}

namespace vnkp_algolia::walk {

// What every page task of one walk reads.
struct WalkOptions {
    std::string index_name;
    std::string dist_dir;
    std::string url_base;
    std::string body_selector;
    std::optional<std::string> title_selector;
    std::optional<std::string> site;
    std::optional<std::string> channel;
    // Where failing pages are recorded; none: nowhere.
    std::optional<std::string> failed_cache_path;
};

// A regular file (a link to one counts) whose path is valid UTF-8, longer than 4 bytes and ends
// in ".html" (case-sensitive).
bool is_html_file(const std::filesystem::path& path);

// Drops the right-most pair of adjacent two-hex-digit segments that has a segment after it:
// docs/3f/a9/intro/ gives docs/intro/, ab/cd/ gives ""; paths of up to two segments stay.
std::string remove_hash_storage_path(std::string_view path);

// The page path of a file's path relative to the export folder ("/"-separated): a trailing
// "index.html" after a "/" is cut off, then the hashed storage folders are dropped.
std::string page_path(std::string_view relative);

// Extracts a page and posts its records in chunk order, stopping at the first failure; the
// number of records posted. A posting failure is wrapped in "push page: {}" (the page URL).
base::Result<std::uint64_t> push_page_from_file(const std::string& file_path, const std::string& page_url,
                                                const WalkOptions& options, const api::Endpoint& endpoint);

// The task of one page: `push_page_from_file`, its failure wrapped in "push page: {}" and
// recorded in the failure cache (a failed recording is logged).
base::Result<std::uint64_t> index_file(const std::string& file_path, const std::string& page_url,
                                       const std::string& relative_page_path, const WalkOptions& options,
                                       const api::Endpoint& endpoint);

// Walks the export folder and pushes every page. Errors: "invalid url_base", "walk index task
// join"; a failing page is counted and logged and the walk goes on.
boost::asio::awaitable<base::Result<config::PushSummary>> walk_dist(base::async::Runtime& runtime,
                                                                   std::shared_ptr<const WalkOptions> options,
                                                                   std::shared_ptr<const api::Endpoint> endpoint);

}  // namespace vnkp_algolia::walk

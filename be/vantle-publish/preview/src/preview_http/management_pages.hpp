#pragma once
// The texts of the preview site's management routes: the HTML index, the HTML post list, the JSON
// post map and the build information.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle_publish_core::preview_http::management_pages {

using PostPairs = std::vector<std::pair<std::string, std::string>>;

// The page frame around `body` with the title "{title} | Vantle Publish" and the link style.
std::string page_frame(std::string_view title, std::string_view body);
// The framed index of the management routes, one row per route, links relative to "/__vantle/".
std::string vantle_index_html();
// The framed, ordered list of posts; each path links to its metadata route.
std::string post_list_html(const PostPairs& pairs);
// {"logical path": "URL path", ...}
std::string post_map_json(const PostPairs& pairs);
// "version: {}\ncommit-hash: {}\nbuild-date: {}"; the date "%Y-%m-%d" in UTC, "unknown" when
// the timestamp has no date.
std::string build_info_text(std::string_view version, std::string_view commit, std::int64_t timestamp);

}  // namespace vantle_publish_core::preview_http::management_pages

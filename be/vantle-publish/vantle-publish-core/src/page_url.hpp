#pragma once
// The URL a page request names: the request path made from the captured path, and the URL path
// looked up in the index, with the page number of a numbered listing page ("name.pN.html") taken
// into the query.

#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace vantle_publish_core::page_url {

std::string_view without_leading_slashes(std::string_view p);
// Removes every occurrence of `what` from `text`.
void remove_all(std::string& text, std::string_view what);
// The captured path with exactly one "/" in front.
std::string request_path_of(std::string_view path);
// The dot-separated parts of the request path's file name ("a.p2.html" -> "a", "p2", "html").
std::vector<std::string_view> file_name_parts(const std::string& request_path);
// Whether the file name is more than a name and ".html" (a page number or dots of its own).
bool names_more_than_a_page(const std::string& request_path);
// The URL path of a request path; a page number "name.pN.html" goes into the query as "page" and
// its suffix (".pN") into `suffix`. Fails "page not found: {path}" for a file name without a dot,
// of more than three parts or of page 0, and "invalid page parameter: {digits}, error: {why}" for
// a number that does not read.
base::Result<std::string> url_path_of(const std::string& request_path, base::json::Object& query, std::string& suffix);

}  // namespace vantle_publish_core::page_url

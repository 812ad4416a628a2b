/*
 * Turns a captured request path into the URL path to look up and, for a numbered page, a number
 * for the query. `file_name_parts` splits what follows the last slash at its dots. The number of
 * parts then decides: two pass unchanged, three carry a page number, and other counts fail.
 */
#include "page_url.hpp"

#include <cstdint>
#include <limits>

#include "base/text/number.hpp"

namespace vantle_publish_core::page_url {

std::string_view without_leading_slashes(std::string_view p) {
    while (p.starts_with('/')) p.remove_prefix(1);
    return p;
}

// Needs a non-empty `what`: an empty one would be found at the same place again and the loop would
// not end.
void remove_all(std::string& text, std::string_view what) {
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) text.erase(pos, what.size());
}

std::string request_path_of(std::string_view path) { return "/" + std::string(without_leading_slashes(path)); }

std::vector<std::string_view> file_name_parts(const std::string& request_path) {
    // Without a slash `rfind` gives npos, and npos + 1 wraps to 0, so the whole path is the file
    // name. The parts are views into `request_path` and must not outlive it.
    const std::string_view file = std::string_view(request_path).substr(request_path.rfind('/') + 1);
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = file.find('.', start);
        parts.push_back(file.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Also true for a name without a dot, which gives a single part.
bool names_more_than_a_page(const std::string& request_path) { return file_name_parts(request_path).size() != 2; }

base::Result<std::string> url_path_of(const std::string& request_path, base::json::Object& query, std::string& suffix) {
    const std::vector<std::string_view> parts = file_name_parts(request_path);
    if (parts.size() == 2) return request_path;
    if (parts.size() != 3) return base::err::fail("page not found: " + request_path);
    std::string_view digits = parts[1];
    while (digits.starts_with('p')) digits.remove_prefix(1);
    const auto page = base::text::parse_unsigned(digits, std::numeric_limits<std::uint32_t>::max());
    if (!page) return base::err::fail("invalid page parameter: " + std::string(digits) + ", error: " + page.error());
    if (*page == 0) return base::err::fail("page not found: " + request_path);
    query.insert_or_assign("page", *page);
    suffix = "." + std::string(parts[1]);
    std::string url = request_path;
    remove_all(url, suffix);
    return url;
}

}  // namespace vantle_publish_core::page_url

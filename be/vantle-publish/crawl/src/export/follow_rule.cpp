/*
 * Decides whether a URL belongs to the crawl. The string form parses both URLs and hands them to
 * the parsed form, which tests the origin first, then the stop prefixes, then the base prefix.
 */
#include "export/follow_rule.hpp"

namespace vantle_publish_core::export_::follow_rule {

bool is_on_origin(const base::url::Url& url, const base::url::Url& origin) {
    return url.username().empty() && url.password().empty() && base::url::same_origin(url, origin);
}

bool is_follow(std::string_view url, std::string_view origin, std::string_view base_prefix,
               std::span<const std::string> stop_urls) {
    auto parsed = base::url::Url::parse(url);
    auto origin_url = base::url::Url::parse(origin);
    // A URL or an origin that does not parse is refused, not reported as an error.
    return parsed && origin_url && is_follow(*parsed, *origin_url, base_prefix, stop_urls);
}

bool is_follow(const base::url::Url& url, const base::url::Url& origin, std::string_view base_prefix,
               std::span<const std::string> stop_urls) {
    if (!is_on_origin(url, origin)) return false;
    std::string rest = url.path();
    if (auto query = url.query()) rest.append("?").append(*query);
    // Stop URLs are compared with the leading "/" still in place: "/docs/a?x=1" is stopped by
    // "/docs/a", not by "docs/a". An empty stop URL would refuse everything.
    for (const std::string& stop : stop_urls)
        if (rest.starts_with(stop)) return false;
    return strip_leading_slashes(rest).starts_with(base_prefix);
}

std::string_view strip_leading_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

std::string_view strip_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace vantle_publish_core::export_::follow_rule

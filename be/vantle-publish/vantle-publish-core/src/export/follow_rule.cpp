/*
 * Decides by plain text prefixes whether the export follows a URL, and trims slashes for that
 * comparison.
 */
#include "export/follow_rule.hpp"

namespace vantle_publish_core::export_::follow_rule {

bool is_follow(std::string_view url, std::string_view origin, std::string_view base_prefix,
               std::span<const std::string> stop_urls) {
    // An empty origin passes this test; the loop below must skip it, since removing nothing would
    // never end.
    if (!url.starts_with(origin)) return false;
    while (!origin.empty() && url.starts_with(origin)) url.remove_prefix(origin.size());
    for (const std::string& stop : stop_urls)
        if (url.starts_with(stop)) return false;
    return strip_leading_slashes(url).starts_with(base_prefix);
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

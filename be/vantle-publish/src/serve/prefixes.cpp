/*
 * Brings the configured prefixes into one shape, whatever slashes they were written with. The CDN
 * prefix falls back on the base prefix and always ends in "/".
 */
#include "vantle_publish/serve/serve_args.hpp"

#include <string_view>

namespace vantle_publish::serve {
namespace {

std::string_view strip_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string ServeArgs::get_base_prefix() const {
    if (base_prefix.empty()) return "";
    // "docs/" and "//docs" both give "/docs"; slashes alone give "/".
    return "/" + std::string(strip_slashes(base_prefix));
}

std::string ServeArgs::get_cdn_prefix() const {
    // Owns the text that the view below points into.
    const std::string source = cdn_prefix ? *cdn_prefix : get_base_prefix();
    std::string_view text = source;
    if (text.starts_with("http:") || text.starts_with("https:") || text.starts_with("//")) {
        while (text.ends_with('/')) text.remove_suffix(1);
        return std::string(text) + "/";
    }
    text = strip_slashes(text);
    // Without this, a prefix of slashes alone would come out as "//".
    if (text.empty()) return "/";
    return "/" + std::string(text) + "/";
}

}  // namespace vantle_publish::serve

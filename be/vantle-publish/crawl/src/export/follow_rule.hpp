#pragma once
// Which URLs the export crawl may request and which links it crawls: those on the preview
// server's origin, under the site's base prefix, that no stop URL covers.

#include <span>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace vantle_publish_core::export_::follow_rule {

// Whether the crawl may request `url`: it has the scheme, host and port of `origin` and no user
// name or password (a link "http://{preview host}:{port}@elsewhere/" names another host).
bool is_on_origin(const base::url::Url& url, const base::url::Url& origin);

// `url` parses, is on the origin of `origin` (no trailing "/"; see `is_on_origin`), its
// serialised path and query begin with no stop URL and, without their leading "/", begin with
// `base_prefix` (without leading "/"; empty admits everything).
bool is_follow(std::string_view url, std::string_view origin, std::string_view base_prefix,
               std::span<const std::string> stop_urls);
// The same rule for a URL and an origin already parsed.
bool is_follow(const base::url::Url& url, const base::url::Url& origin, std::string_view base_prefix,
               std::span<const std::string> stop_urls);

// The text without its leading "/" characters.
std::string_view strip_leading_slashes(std::string_view text);
// The text without its trailing "/" characters.
std::string_view strip_trailing_slashes(std::string_view text);

}  // namespace vantle_publish_core::export_::follow_rule

#pragma once
// Which URLs the export crawls: those under the preview server's origin and the site's base
// prefix that no stop URL covers.

#include <span>
#include <string>
#include <string_view>

namespace vantle_publish_core::export_::follow_rule {

// `url` begins with `origin` (no trailing "/"); what follows the origin (removed as often as it
// repeats) begins with no stop URL and, without its leading "/", begins with `base_prefix`
// (without leading "/"; empty admits everything).
bool is_follow(std::string_view url, std::string_view origin, std::string_view base_prefix,
               std::span<const std::string> stop_urls);

// The text without its leading "/" characters.
std::string_view strip_leading_slashes(std::string_view text);
// The text without its trailing "/" characters.
std::string_view strip_trailing_slashes(std::string_view text);

}  // namespace vantle_publish_core::export_::follow_rule

#pragma once
// Paths of exported pages: absolute link texts and hrefs relative to the page that holds them.

#include <optional>
#include <string>
#include <string_view>

namespace vantle_publish_core::export_::path {

// The text begins with "https://" or "http://" (exact lower-case prefixes).
bool is_absolute_http_url(std::string_view text);

// The reference from the page at site path `from` to the site path `to`: "c.html" from /a/b.html
// to /a/c.html, "../c/d.html" to /c/d.html, "./" to the page's own folder /a/, "" to the page
// itself; escaped as URL paths are, and after "./" when its first segment holds a colon (which
// would read as a scheme). `to` without a leading "/" comes back unchanged, an empty one as "".
// Nothing when `from` is empty or does not begin with "/".
std::optional<std::string> make_relative_path(std::string_view from, std::string_view to);

}  // namespace vantle_publish_core::export_::path

#pragma once
// The page-id suffixes of the site's page URLs: "-" and at least 12 lower-case hexadecimal
// digits, then ".html" or ".p{digits}.html", at the end of a path.

#include <string_view>

namespace vantle_publish_core::export_::page_id_pattern {

// "…-0123456789ab.html"
bool has_page_id(std::string_view path);
// "…-0123456789ab.p2.html"
bool has_page_id_with_page_number(std::string_view path);

}  // namespace vantle_publish_core::export_::page_id_pattern

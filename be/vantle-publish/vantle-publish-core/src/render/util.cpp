/*
 * Parses free-form date text with the caller's zone, or with the local zone when `zone` is null.
 */
#include "vantle_publish_core/render/util.hpp"

namespace vantle_publish_core::render::util {

std::optional<base::time::Instant> try_parse_datetime(std::string_view text, const base::time::Zone* zone) {
    if (zone) return base::time::parse_free_form(text, *zone);
    return base::time::parse_free_form(text, base::time::Zone::local());
}

}  // namespace vantle_publish_core::render::util

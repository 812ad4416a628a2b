/*
 * Parses dates and finds the site's time zone: a text is read in the zone passed in or, without
 * one, in the machine's local zone, and a configured name that gives no zone is an error.
 */
#include "vantle_publish_core/render/util.hpp"

#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::util {

std::optional<base::time::Instant> try_parse_datetime(std::string_view text, const base::time::Zone* zone) {
    if (zone) return base::time::parse_free_form(text, *zone);
    return base::time::parse_free_form(text, base::time::Zone::local());
}

base::Result<base::time::Zone> engine_timezone(const render::RenderSite& engine) {
    auto zone = base::time::Zone::named(config::get_timezone(engine.get_configs()));
    if (!zone) return base::err::fail("invalid timezone");
    return std::move(*zone);
}

}  // namespace vantle_publish_core::render::util

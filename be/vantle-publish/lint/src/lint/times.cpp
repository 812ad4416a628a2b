/*
 * Writes date-times as text through a single formatter, so an instant put in a zone and the
 * current time share one shape.
 */
#include "lint/times.hpp"

namespace vantle_publish::lint {

std::string rfc3339_whole_seconds(const base::time::DateTime& t) {
    return base::time::format_rfc3339(t, {base::time::Fraction::None, false});
}

std::optional<std::string> rfc3339_in_zone(base::time::Instant t, const base::time::Zone& zone) {
    auto local = base::time::in_zone(t, zone);
    if (!local) return std::nullopt;
    return rfc3339_whole_seconds(*local);
}

// Empty when the conversion to local time gives nothing.
std::string now_local() { return rfc3339_in_zone(base::time::now(), base::time::Zone::local()).value_or(""); }

}  // namespace vantle_publish::lint

#pragma once
// The date-times the lint writes into front matter: RFC 3339, whole seconds, a numeric offset.

#include <optional>
#include <string>

#include "base/time/time.hpp"

namespace vantle_publish::lint {

// "2024-05-01T18:20:30+02:00": no fraction, "+00:00" rather than "Z".
std::string rfc3339_whole_seconds(const base::time::DateTime& t);

// The instant in `zone` as above; nothing outside the years the calendar supports.
std::optional<std::string> rfc3339_in_zone(base::time::Instant t, const base::time::Zone& zone);

// Now in the machine's zone.
std::string now_local();

}  // namespace vantle_publish::lint

#pragma once
// Date-time texts of front matter and theme calls.

#include <optional>
#include <string_view>

#include "base/time/time.hpp"

namespace vantle_publish_core::render::util {

// A free-form date-time; without offset it is read in `zone` (the local zone when none), a date
// alone at the current time of day. Nothing when the text is no date.
std::optional<base::time::Instant> try_parse_datetime(std::string_view text, const base::time::Zone* zone);

}  // namespace vantle_publish_core::render::util

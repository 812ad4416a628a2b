#pragma once
// Dropping parser events that lie inside excluded source ranges.

#include <vector>

#include "md_parser/event.hpp"

namespace vantle_markdown::ast_event_prune {

// The events not lying wholly inside some range (bounds inclusive), in their order.
std::vector<md_parser::Event> filter_events_by_ranges(std::vector<md_parser::Event> events,
                                                      const std::vector<md_parser::Range>& ranges);

}  // namespace vantle_markdown::ast_event_prune

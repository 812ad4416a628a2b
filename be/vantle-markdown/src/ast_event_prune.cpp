#include "ast_event_prune.hpp"

#include <algorithm>

namespace vantle_markdown::ast_event_prune {

std::vector<md_parser::Event> filter_events_by_ranges(std::vector<md_parser::Event> events,
                                                      const std::vector<md_parser::Range>& ranges) {
    if (ranges.empty()) return events;
    // Sorted by start, with the largest end among each prefix: an event lies inside some range
    // exactly when a range starting at or before it reaches at least to its end.
    std::vector<md_parser::Range> sorted = ranges;
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    std::vector<std::size_t> reach(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) reach[i] = std::max(sorted[i].end, i ? reach[i - 1] : 0);

    auto inside = [&](const md_parser::Range& r) {
        auto past = std::upper_bound(sorted.begin(), sorted.end(), r.start,
                                     [](std::size_t s, const md_parser::Range& x) { return s < x.start; });
        if (past == sorted.begin()) return false;
        return reach[static_cast<std::size_t>(past - sorted.begin()) - 1] >= r.end;
    };
    std::erase_if(events, [&](const md_parser::Event& e) { return inside(e.range); });
    return events;
}

}  // namespace vantle_markdown::ast_event_prune

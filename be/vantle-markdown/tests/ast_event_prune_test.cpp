/*
 * Checks that filter_events_by_ranges drops events lying wholly inside one of the given ranges and
 * keeps the others in order, using events that carry nothing but a range.
 */
#include "ast_event_prune.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown::ast_event_prune {
namespace {

std::vector<md_parser::Event> events(std::initializer_list<md_parser::Range> ranges) {
    std::vector<md_parser::Event> out;
    for (auto r : ranges) {
        md_parser::Event e;
        e.range = r;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<md_parser::Range> ranges_of(const std::vector<md_parser::Event>& evs) {
    std::vector<md_parser::Range> out;
    for (const auto& e : evs) out.push_back(e.range);
    return out;
}

TEST(FilterEventsByRanges, DropsOnlyEventsWhollyInside) {
    // The cut ranges come unsorted, {40, 45} before {10, 20}. An event equal to a cut goes, and so
    // does {10, 12}, which only shares its start; {12, 25} begins inside {10, 20} but ends past
    // 20, so it stays.
    auto kept = filter_events_by_ranges(events({{0, 5}, {10, 12}, {10, 20}, {12, 25}, {30, 31}, {40, 45}}),
                                        {{40, 45}, {10, 20}});
    EXPECT_EQ(ranges_of(kept), (std::vector<md_parser::Range>{{0, 5}, {12, 25}, {30, 31}}));
    auto unchanged = filter_events_by_ranges(events({{1, 2}, {3, 4}}), {});
    EXPECT_EQ(ranges_of(unchanged), (std::vector<md_parser::Range>{{1, 2}, {3, 4}}));
    // A short range that starts later does not hide a wider earlier one.
    auto nested = filter_events_by_ranges(events({{5, 18}, {6, 7}}), {{0, 20}, {6, 7}});
    EXPECT_TRUE(nested.empty());
}

}  // namespace
}  // namespace vantle_markdown::ast_event_prune

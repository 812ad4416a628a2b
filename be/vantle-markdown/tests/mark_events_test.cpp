/*
 * Checks the rewriting of "==" pairs in parser events into mark tags, which are carried as inline
 * HTML events. Markdown is parsed into events, rewritten together with its source, and flattened
 * into one string that shows order, text and byte ranges, so one comparison covers all three.
 */
#include "mark_events.hpp"

#include <gtest/gtest.h>

#include "render_support.hpp"

namespace vantle_markdown::mark_events {
namespace {

using md_parser::EventKind;

// Inline events of the first paragraph as "<mark>", "</mark>", "t:text", or the kind number.
std::string describe_events(const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events) {
        if (!out.empty()) out += ' ';
        if (e.kind == EventKind::InlineHtml) {
            out += e.text.str() + "@" + std::to_string(e.range.start) + "-" + std::to_string(e.range.end);
        } else if (e.kind == EventKind::Text) {
            out += "t:" + e.text.str() + "@" + std::to_string(e.range.start) + "-" + std::to_string(e.range.end);
        } else if (e.kind == EventKind::Start) {
            // Start and End print without their tag, so paragraph and strong look alike and only
            // the nesting shows.
            out += "(";
        } else if (e.kind == EventKind::End) {
            out += ")";
        } else if (e.kind == EventKind::SoftBreak) {
            out += "sb";
        } else {
            out += "k" + std::to_string(static_cast<int>(e.kind));
        }
    }
    return out;
}

std::string describe(std::string_view markdown) {
    // The rewriter gets the same source the events were made from, because their ranges are
    // offsets into it.
    return describe_events(rewrite_mark_events(markdown, vantle_markdown::testing::note_events(markdown)));
}

TEST(MarkEvents, PairsAndLeftovers) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Markers pair from left to right. A third one stays text, and two with nothing between them
    // do not pair, though a single space is enough. In "===a===" the first two signs open, the
    // third joins the text as "=a", and the last is left over. A pair may span a soft break or the
    // end of strong text, but not two paragraphs, and code is left untouched.
    const Case cases[] = {
        {"==a==", "( <mark>@0-2 t:a@2-3 </mark>@3-5 )"},
        {"a ==b== c", "( t:a @0-2 <mark>@2-4 t:b@4-5 </mark>@5-7 t: c@7-9 )"},
        {"==a==b==c", "( <mark>@0-2 t:a@2-3 </mark>@3-5 t:b@5-6 t:==@6-8 t:c@8-9 )"},
        {"====", "( t:==@0-2 t:==@2-4 )"},
        {"== ==", "( <mark>@0-2 t: @2-3 </mark>@3-5 )"},
        {"===a===", "( <mark>@0-2 t:=a@2-4 </mark>@4-6 t:=@6-7 )"},
        {"==a\n\nb==", "( t:==@0-2 t:a@2-3 ) ( t:b@5-6 t:==@6-8 )"},
        {"==a\nb==", "( <mark>@0-2 t:a@2-3 sb t:b@4-5 </mark>@5-7 )"},
        {"**==a**==", "( ( <mark>@2-4 t:a@4-5 ) </mark>@7-9 )"},
        {"`==a==`", "( k3 )"},
        {"```\n==a==\n```", "( t:==a==\n@4-10 )"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.in), c.out) << c.in;
}

TEST(MarkEvents, TextThatDiffersFromItsSource) {
    // A rewritten text event: its pieces take the whole range, its markers the source's.
    Event text;
    text.kind = EventKind::Text;
    text.text = md_parser::CowStr::owned("\u00a9 ==a==");
    text.range = {0, 9};
    std::vector<Event> events;
    events.push_back(std::move(text));
    // The sign takes two bytes where the source has three, so the first marker is at byte 3 of the
    // text but at 4 in the source. The expected 4-6 and 7-9 are the source's positions.
    EXPECT_EQ(describe_events(rewrite_mark_events("(C) ==a==", std::move(events))),
              "t:\u00a9 @0-9 <mark>@4-6 t:a@0-9 </mark>@7-9");
}

}  // namespace
}  // namespace vantle_markdown::mark_events

/*
 * Pulls a parser dry while keeping a stack of the starts not yet ended, so an event is compared
 * with the innermost open start alone. Containment in the outer ones follows, since that start was
 * itself checked against its parent when it came. The first fault ends the walk and leaves the
 * parser partly consumed; the reference definitions are looked at after the last event.
 */
#include "md_parser/testing/event_invariants.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "base/text/utf8.hpp"

namespace md_parser::testing {
namespace {

// A byte of the form 10xxxxxx continues a character: in C3 A9 the offsets 0 and 2 are boundaries
// and 1 is not. The end of the text counts as one, and testing for it first keeps s[i] in range.
bool on_boundary(std::string_view s, std::size_t i) {
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

std::string range_text(Range r) { return std::to_string(r.start) + ".." + std::to_string(r.end); }

// Why `r` is not a sound range of `source`, or nothing.
std::optional<std::string> range_fault(Range r, std::string_view source, bool utf8) {
    if (r.start > r.end || r.end > source.size()) return "range " + range_text(r) + " outside the source";
    if (utf8 && (!on_boundary(source, r.start) || !on_boundary(source, r.end)))
        return "range " + range_text(r) + " splits a character";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_invariant_violation(Parser& parser, std::string_view source,
                                                    const std::function<void(const Event&)>& visit) {
    const bool utf8 = base::text::is_valid_utf8(source);
    // Stops a parser that would go on yielding for ever. An empty source may still give 1000
    // events, one of 10 bytes 2000.
    const std::size_t max_events = 100 * (source.size() + 10);
    std::vector<Event> open;
    std::size_t index = 0;
    auto fail = [&index](const std::string& what) { return "event " + std::to_string(index) + ": " + what; };
    while (auto ev = parser.next()) {
        if (visit) visit(*ev);
        const Range r = ev->range;
        if (auto fault = range_fault(r, source, utf8)) return fail(*fault);
        // Ends are left out because they must equal their start's range, which is the stricter
        // test below.
        if (ev->kind != EventKind::End && !open.empty()) {
            const Range outer = open.back().range;
            if (r.start < outer.start || r.end > outer.end)
                return fail("range " + range_text(r) + " not inside its parent " + range_text(outer));
        }
        if (ev->kind == EventKind::Start) {
            open.push_back(std::move(*ev));
        } else if (ev->kind == EventKind::End) {
            if (open.empty()) return fail("end without start");
            if (open.back().tag.kind != ev->tag.kind)
                return fail("end of tag kind " + std::to_string(static_cast<int>(ev->tag.kind)) +
                            " closes a start of kind " + std::to_string(static_cast<int>(open.back().tag.kind)));
            if (!(open.back().range == r))
                return fail("end range " + range_text(r) + " differs from start " + range_text(open.back().range));
            open.pop_back();
        }
        if (++index > max_events) return fail("too many events");
    }
    if (!open.empty()) return fail(std::to_string(open.size()) + " starts left open");
    const auto& definitions = parser.reference_definitions();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (auto fault = range_fault(definitions[i].range, source, utf8))
            return "reference definition " + std::to_string(i) + ": " + *fault;
    }
    return std::nullopt;
}

}  // namespace md_parser::testing

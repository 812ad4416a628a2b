#pragma once
// Raw HTML of ordinary elements and plain text, which the walk writes itself in the steps the
// HTML fragment parser would build it in.

#include <optional>
#include <string_view>
#include <vector>

#include "vantle_markdown/dom_writer.hpp"

namespace vantle_markdown::dom_writer {

// One step of the markup: an element opened (its tag read as the parser reads it), a void
// element, the innermost open element closed, or text the parser keeps as it is.
struct PlainStep {
    enum class Kind { Open, Void, Close, Text } kind;
    RawOpenTag tag;         // Open and Void
    std::string_view text;  // Text
};

// The steps of `html`, in a body context with nothing open, when it is made of: texts the
// parser keeps byte for byte; opening tags of the ordinary elements the parser inserts as
// written, in places where it closes nothing implicitly (no `a` inside another, whose link
// marks the sink adds as for a lone tag); closing tags of the innermost open element; `pre`
// not followed by a line feed; `style` and `script` holding such text up to their closing tag
// or the end; and a `table` opening tag at the start followed by a `tr` and possibly a `td` or
// `th` one and blanks, the parser putting in a `tbody`. Elements left open are closed at the
// end. None otherwise, or when there is no tag.
std::optional<std::vector<PlainStep>> read_plain_elements(std::string_view html);

}  // namespace vantle_markdown::dom_writer

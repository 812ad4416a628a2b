#pragma once
// The places of a note's events where the attribute-group pass of the syntax tree may attach a
// group: a "{" right after a link or image, a "{" opening the first text of a paragraph or
// heading, and, in a note that holds "}#", any text with a "{" (an inline section). A note
// without any such place renders the same without the tree.

#include <cstddef>
#include <string_view>

#include "md_parser/event.hpp"

namespace vantle_markdown {

class GroupSigns {
public:
    // Whether `markdown` looks like a note with attribute groups: it holds "}#", or a "{" followed
    // at once by ".", "#", a letter, a digit, "_" or "-" that stands right after ")", "]" or ">"
    // or at a line's start (after blanks and list, quote or heading marks). Only a guess, made on
    // the text alone, for choosing how to walk the note's events: it may be wrong either way.
    static bool likely_in(std::string_view markdown);

    // `markdown`: the text the events were parsed from; it outlives this.
    explicit GroupSigns(std::string_view markdown);
    // Whether `e`, the next of the note's events, shows such a place. Never wrong when it says no.
    bool shows_group(const md_parser::Event& e);

private:
    // Out of line, as is the look into a text: most events need neither, and their check then
    // needs no stack frame.
    [[gnu::noinline]] bool opens_group(std::size_t pos) const;
    [[gnu::noinline]] bool text_shows_group(md_parser::Range r, bool first_in_block) const;

    std::string_view text_;
    bool sections_;              // the note holds "}#"
    bool block_opened_ = false;  // the event before opened a paragraph or heading
    std::size_t raw_depth_ = 0;  // open code, HTML and metadata blocks
};

}  // namespace vantle_markdown

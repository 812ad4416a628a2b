#pragma once
// The places of a note's events where the attribute-group pass of the syntax tree may attach a
// group: a "{" right after a link or image, a "{" opening the first text of a paragraph or
// heading, and, in a note that holds "}#", any text with a "{" (an inline section). A note
// without any such place renders the same without the tree.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "md_parser/event.hpp"
#include "tag_bits.hpp"

namespace vantle_markdown {

// A note's text and whether it holds "}#": one search, whose answer the checks below share.
struct BracedText {
    explicit BracedText(std::string_view markdown)
        : text(markdown), sections(markdown.find("}#") != std::string_view::npos) {}
    std::string_view text;
    bool sections;  // the text holds "}#"
};

class GroupSigns {
public:
    // Whether `markdown` looks like a note with attribute groups: it holds "}#", or a "{" followed
    // at once by ".", "#", a letter, a digit, "_" or "-" that stands right after ")", "]" or ">"
    // or at a line's start (after blanks and list, quote or heading marks). Only a guess, made on
    // the text alone, for choosing how to walk the note's events: it may be wrong either way.
    static bool likely_in(const BracedText& markdown);

    // `markdown`: the text the events were parsed from; it outlives this.
    explicit GroupSigns(const BracedText& markdown) : text_(markdown.text), sections_(markdown.sections) {}
    // Whether `e`, the next of the note's events, shows such a place. Never wrong when it says no.
    // Inline, as most events show none: they pass with a test of their kind and a bit or two.
    bool shows_group(const md_parser::Event& e) {
        using md_parser::EventKind;
        const bool first_in_block = block_opened_;
        block_opened_ = false;
        // The kinds are tested in turn, texts first, not through a table of jumps.
        if (e.kind == EventKind::Text) {
            if (raw_depth_ > 0) return false;
            if (!sections_) return first_in_block && may_open_group(e.range.start) && text_shows_group(e.range, true);
            return text_shows_group(e.range, first_in_block);
        }
        if (e.kind == EventKind::Start) return start_shows_group(e);
        if (e.kind == EventKind::End && (tag_bit(e.tag.kind) & raw_kinds) != 0) --raw_depth_;
        return false;
    }

private:
    // Paragraphs and headings, whose first text a group may open.
    static constexpr std::uint32_t block_kinds =
        tag_bit(md_parser::TagKind::Paragraph) | tag_bit(md_parser::TagKind::Heading);
    // Blocks whose text is copied as it is: no group is looked for inside them.
    static constexpr std::uint32_t raw_kinds = tag_bit(md_parser::TagKind::CodeBlock) |
                                               tag_bit(md_parser::TagKind::HtmlBlock) |
                                               tag_bit(md_parser::TagKind::MetadataBlock);
    static constexpr std::uint32_t link_kinds = tag_bit(md_parser::TagKind::Link) | tag_bit(md_parser::TagKind::Image);

    // The same for a start: a link or image before a group, or the blocks the look follows.
    bool start_shows_group(const md_parser::Event& e) {
        const std::uint32_t bit = tag_bit(e.tag.kind);
        if ((bit & block_kinds) != 0) {
            block_opened_ = true;
            return false;
        }
        if ((bit & raw_kinds) != 0) {
            ++raw_depth_;
            return false;
        }
        // The link's range ends where its group would begin.
        return (bit & link_kinds) != 0 && raw_depth_ == 0 && opens_group(e.range.end);
    }

    // A group's shape as the tree's pass reads it: white space, then "{" with something before
    // the "}". Most links are followed, and most first texts open, by a byte of visible ASCII
    // other than "{", which is no white space: that byte alone tells no group opens at `pos`.
    bool may_open_group(std::size_t pos) const {
        if (pos >= text_.size()) return true;
        const auto c = static_cast<unsigned char>(text_[pos]);
        return c <= ' ' || c >= 0x80 || c == '{';
    }
    bool opens_group(std::size_t pos) const { return may_open_group(pos) && opens_group_after_blanks(pos); }
    // Out of line, as is the look into a text: most events need neither, and their check then
    // needs no stack frame.
    [[gnu::noinline]] bool opens_group_after_blanks(std::size_t pos) const;
    [[gnu::noinline]] bool text_shows_group(md_parser::Range r, bool first_in_block) const;

    std::string_view text_;
    bool sections_;              // the note holds "}#"
    bool block_opened_ = false;  // the event before opened a paragraph or heading
    std::size_t raw_depth_ = 0;  // open code, HTML and metadata blocks
};

}  // namespace vantle_markdown

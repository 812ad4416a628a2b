#pragma once
// Heading ids in document order (the element's own id or the slug of its text, with "-2",
// "-3" … for repeats of the same base) and the table of contents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_markdown/options.hpp"
#include "vantle_markdown/records.hpp"

namespace vantle_markdown {

class HeadingIds {
public:
    struct Assigned {
        std::string id;
        // The slug of the text where the id differs from it: an anchor of that name keeps it working.
        std::optional<std::string> slug;
        bool set_id;  // the element's id attribute becomes `id`
    };
    Assigned assign(std::string_view text, std::optional<std::string_view> own_id);

private:
    // A base some heading took, and how many did; its text lies in `bases_`.
    struct Slot {
        std::size_t hash = 0;
        std::size_t start = 0, size = 0;
        std::int32_t count = 0;  // none took it: the slot is free
    };
    // The slot of `base` (whose hash is `hash`), or the free slot where it belongs.
    Slot& slot_of(std::string_view base, std::size_t hash);
    // Room for one more base: the slots doubled and filled again when half of them are taken.
    void make_room();

    std::string bases_;        // the bases taken, one after another
    std::vector<Slot> slots_;  // found by hash, from its place on; a power of two of them
    std::size_t taken_ = 0;
};

// Every "<p>[TOC]</p>" of the note's HTML replaced by the table of contents, rendered only
// when the note has headings and asks for one.
void place_toc(std::string& html, const std::vector<HeadingMeta>& headings);

// Whether a heading's text, trimmed, repeats the trimmed title `wanted` (ASCII case ignored).
bool repeats_title(std::string_view heading_text, std::string_view wanted);
// Removes the first level-1 entry that repeats the title and, when metadata is collected, its
// heading links.
void drop_title_heading(std::vector<HeadingMeta>& headings, std::string_view wanted, MdRenderOptions& options);

// The number after the leading "h"s of a heading element's name; 1 when there is none.
std::size_t heading_level(std::string_view name);

}  // namespace vantle_markdown

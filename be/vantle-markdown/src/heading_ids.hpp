#pragma once
// Heading ids in document order (the element's own id or the slug of its text, with "-2",
// "-3" … for repeats of the same base) and the table of contents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash/text_map.hpp"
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
    base::hash::TextMap<std::int32_t> taken_;  // how many headings took each base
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

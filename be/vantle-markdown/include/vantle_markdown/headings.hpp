#pragma once
// Heading ids and anchors, the table of contents, a first h1 that repeats the title, and the
// final serialisation of a rendered note.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/html/dom.hpp"
#include "base/text/slug.hpp"
#include "vantle_markdown/options.hpp"
#include "vantle_markdown/records.hpp"

namespace vantle_markdown {

// Heading ids are the foundation's slugs.
using base::text::slugify;

// Gives every heading its id (slug, or "-2", "-3" … for repeats) and an anchor link.
std::vector<HeadingMeta> heading_transform(base::html::Dom& dom);
// The headings of an already transformed tree; the tree is unchanged.
std::vector<HeadingMeta> collect_heading_toc(const base::html::Dom& dom);
// A Markdown list of links to the headings down to `max_level`, indented from the shallowest.
std::string md_toc(const std::vector<HeadingMeta>& headings, std::size_t max_level);
// Removes the first h1 when it repeats the title (ASCII case ignored), with its heading entry
// and, when metadata is collected, its heading links.
bool suppress_duplicate_first_h1(base::html::Dom& dom, std::vector<HeadingMeta>& headings, std::string_view title,
                                 MdRenderOptions& options);
// The note's HTML, "<p>[TOC]</p>" replaced by the table of contents.
std::string serialize_md_dom(MdDomOutput output);

}  // namespace vantle_markdown

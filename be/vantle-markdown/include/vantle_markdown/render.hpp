#pragma once
// A note's Markdown to its document tree and HTML: parse, link step, attribute groups, marks,
// DOM, attribute and link passes, heading ids, duplicate title heading, serialisation.

#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_markdown/options.hpp"

namespace vantle_markdown {

// The message of the error a failed link ends a render with; the link's error is its cause.
inline constexpr std::string_view inner_link_failure_message = "inner link resolve failed";

// The note's HTML; empty with `meta_only`. Metadata gathered lands in `options.meta`.
base::Result<std::string> markdown_to_html(std::string_view markdown, MdRenderOptions& options);

// The note's tree and headings after the host hook, when one is given, has run on the tree.
base::Result<MdDomOutput> markdown_to_dom_ext(std::string_view markdown, MdRenderOptions& options,
                                              MdHtmlExtend* hook = nullptr);

}  // namespace vantle_markdown

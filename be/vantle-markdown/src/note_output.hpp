#pragma once
// The two outputs of the event walk over a note's rewritten events: the DOM, or the HTML text
// that DOM serialises to, with the attribute groups and heading ids applied as it is written.

#include <string>
#include <string_view>
#include <vector>

#include "ast_html.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "vantle_markdown/records.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::dom_writer {

// "<h1" … "<h7" in any case somewhere in a raw HTML text.
bool names_raw_heading(std::string_view raw);

base::Result<WrittenDom> push_html_dom(writer::EventSource& events, const DomWriterOptions& options);

// The DOM passes the text output makes as it writes.
struct TextPasses {
    std::string_view zone_class;
    bool stamp_link_meta = false;
    bool soft_fail_inner_links = false;
    std::string_view title;  // trimmed; empty: no heading is dropped
};

struct WrittenHtml {
    std::string html;
    std::vector<HeadingMeta> headings;
    bool dropped_title = false;  // the first h1 repeated the title and was left out
};

// The text equals the serialised DOM after `apply_ext_attrs_to_dom`, the link marks,
// `heading_transform` and `suppress_duplicate_first_h1`.
WrittenHtml push_html_text(writer::EventSource& events, const DomWriterOptions& options,
                           const ast_html::HostGroups& groups, const TextPasses& passes, std::size_t size_hint);

}  // namespace vantle_markdown::dom_writer

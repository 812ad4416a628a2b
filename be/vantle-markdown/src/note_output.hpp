#pragma once
// The two outputs of the event walk over a note's rewritten events: the DOM, or the HTML text
// that DOM serialises to, with the attribute groups and heading ids applied as it is written.

#include <string>
#include <string_view>
#include <vector>

#include "vantle_markdown/ast_html.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "vantle_markdown/records.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::dom_writer {

base::Result<WrittenDom> push_html_dom(writer::EventSource& events, const DomWriterOptions& options);

struct WrittenHtml {
    std::string html;
    std::vector<HeadingMeta> headings;
};

// The text equals the serialised DOM after `apply_ext_attrs_to_dom` and `heading_transform`,
// for notes whose raw HTML holds no heading elements.
WrittenHtml push_html_text(writer::EventSource& events, const DomWriterOptions& options,
                           const ast_html::HostGroups& groups, std::string_view zone_class, std::size_t size_hint);

}  // namespace vantle_markdown::dom_writer

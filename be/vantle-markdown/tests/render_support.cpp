/*
 * Runs Markdown through the parser with the note extensions and then through either the DOM writer
 * or the string writer. Both routes start from note_events, so a difference between their outputs
 * comes from the writers and not from parsing.
 */
#include "render_support.hpp"

#include "md_parser/parser.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/html_writer.hpp"
#include "vantle_markdown/parser_options.hpp"

namespace vantle_markdown::testing {

std::vector<md_parser::Event> note_events(std::string_view markdown) {
    md_parser::Parser parser(markdown, note_extension_options());
    std::vector<md_parser::Event> events;
    while (auto e = parser.next()) events.push_back(std::move(*e));
    return events;
}

base::html::Dom dom_of(std::string_view markdown, const dom_writer::DomWriterOptions& options) {
    return dom_writer::push_html_dom(note_events(markdown), options).value().dom;
}

std::string dom_html(std::string_view markdown, const dom_writer::DomWriterOptions& options) {
    return fragment_to_html(dom_of(markdown, options));
}

std::string string_html(std::string_view markdown, const dom_writer::DomWriterOptions& options) {
    std::string out;
    // The writer fills out through a reference, so the string is complete only once run has
    // returned.
    html_writer::HtmlWriter(note_events(markdown), out, options).run();
    return out;
}

}  // namespace vantle_markdown::testing

#pragma once
// Parser events straight into HTML text: the same elements, classes and newlines as the
// DOM writer, with raw HTML copied through.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "md_parser/event.hpp"
#include "vantle_markdown/dom_writer.hpp"

namespace vantle_markdown::html_writer {

using dom_writer::DomWriterOptions;

// Renders events (each with its source range) into `out`, by the same walk as the DOM writer.
class HtmlWriter {
public:
    HtmlWriter(std::vector<md_parser::Event> events, std::string& out, const DomWriterOptions& options);
    HtmlWriter(const HtmlWriter&) = delete;
    HtmlWriter& operator=(const HtmlWriter&) = delete;

    // Writes the whole stream, deferred footnote definitions last.
    void run();

private:
    std::vector<md_parser::Event> events_;
    std::string& out_;
    const DomWriterOptions& options_;
};

// The raw HTML line with ` data-sp="a,b"` put before the `>` (or `/>`) of its first tag;
// none when the line does not begin with an opening tag that ends on it.
std::optional<std::string> with_data_sp_on_open_tag(std::string_view html, std::uint64_t a, std::uint64_t b);

}  // namespace vantle_markdown::html_writer

namespace vantle_markdown {

// Markdown to HTML text with the note extensions; no source positions and no DOM passes.
std::string basic_md_to_html(std::string_view markdown);

}  // namespace vantle_markdown

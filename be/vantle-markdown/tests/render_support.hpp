#pragma once
// Markdown through the parser with the note extensions into either writer.

#include <string>
#include <string_view>
#include <vector>

#include "md_parser/event.hpp"
#include "vantle_markdown/dom_writer.hpp"

namespace vantle_markdown::testing {

std::vector<md_parser::Event> note_events(std::string_view markdown);
base::html::Dom dom_of(std::string_view markdown, const dom_writer::DomWriterOptions& options = {});
std::string dom_html(std::string_view markdown, const dom_writer::DomWriterOptions& options = {});
std::string string_html(std::string_view markdown, const dom_writer::DomWriterOptions& options = {});

// Answers every range as its byte offsets, lines as offset + 1000, hashes as 0xabc + start.
class EchoSpanMapper : public span_mapper::SpanMapper {
public:
    std::optional<std::pair<std::uint64_t, std::uint64_t>> data_sp_range(std::uint64_t start,
                                                                         std::uint64_t end) const override {
        return std::pair{start, end};
    }
    std::optional<std::uint64_t> line_pos(std::uint64_t start) const override { return start + 1000; }
    std::optional<std::uint64_t> hash_code(std::uint64_t start, std::uint64_t) const override { return 0xabc + start; }
};

}  // namespace vantle_markdown::testing

#pragma once
// The wiki links of a Markdown text with their lines and columns, outside fenced code and code spans.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::outgoing_links {

struct OutgoingLinkRef {
    std::string raw;               // the link's target
    std::uint32_t line = 0;        // from 1
    std::uint32_t column = 1;      // of the opening "[[", in characters, from 1
    std::uint32_t end_column = 0;  // just after the closing "]]"
    std::string snippet;           // the trimmed line, at most 120 characters
    friend bool operator==(const OutgoingLinkRef&, const OutgoingLinkRef&) = default;
};

std::vector<OutgoingLinkRef> extract_outgoing_links_from_markdown(std::string_view markdown);

}  // namespace vantle_publish_core::outgoing_links

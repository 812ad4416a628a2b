#pragma once
// The link and image destinations of a Markdown text with the byte ranges of their source text, and
// the text with chosen destinations replaced. The scan is plain CommonMark (no extensions, so front
// matter is ordinary text); a destination whose decoded text does not stand in the source (reference
// links, escapes, entities) is not located, so it is neither listed nor rewritten.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "md_links/forms.hpp"
#include "md_parser/event.hpp"

namespace vnkn_serve::md::qomx_links {

struct MdLinkDest {
    std::string dest;  // as the parser decoded it
    std::uint64_t dest_start = 0;
    std::uint64_t dest_end = 0;
    std::pair<std::uint64_t, std::uint64_t> span;  // the whole link or image
    bool is_image = false;
    md_parser::LinkType link_type = md_parser::LinkType::Inline;
};

// Every located, non-empty destination in the parser's order (a link before the images in its text).
std::vector<MdLinkDest> list_md_link_dests(std::string_view text);

// The text with each located destination that is a key of `table` replaced by its value; edits run
// from the end so no range shifts, and two destinations located at one place are replaced once.
std::string rewrite_md_link_dests(std::string_view text, const std::unordered_map<std::string, std::string>& table);

// The table built from `replacements` in order (an empty `from` skipped, a later `from` winning),
// then rewrite_md_link_dests.
std::string rewrite_link_dests(std::string_view text, const std::vector<LinkDestReplacement>& replacements);

}  // namespace vnkn_serve::md::qomx_links

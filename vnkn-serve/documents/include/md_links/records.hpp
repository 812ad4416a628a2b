#pragma once
// The answers of listing and rewriting the link destinations of a Markdown text.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::md::qomx_links {

// One destination: its decoded text and the byte range [start, end) of its source text.
struct MdLinkDestOut {
    std::string dest;
    // "image" or "link"
    std::string kind;
    std::uint64_t dest_start = 0;
    std::uint64_t dest_end = 0;
};

// The destinations in document order.
struct ListLinkDestsOut {
    std::vector<MdLinkDestOut> items;
};

struct RewriteLinkDestsOut {
    std::string content;
};

const base::json::form::Record<MdLinkDestOut>& form_record(std::type_identity<MdLinkDestOut>);
const base::json::form::Record<ListLinkDestsOut>& form_record(std::type_identity<ListLinkDestsOut>);
const base::json::form::Record<RewriteLinkDestsOut>& form_record(std::type_identity<RewriteLinkDestsOut>);

}  // namespace vnkn_serve::md::qomx_links

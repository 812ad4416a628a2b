#pragma once
// The request forms of listing and rewriting the link destinations of a Markdown text.

#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::md::qomx_links {

namespace form = base::json::form;

struct ListLinkDestsForm {
    std::string content;
};

struct LinkDestReplacement {
    // A destination exactly as written in a link, and its replacement.
    std::string from;
    std::string to;
};

struct RewriteLinkDestsForm {
    std::string content;
    std::vector<LinkDestReplacement> replacements;
};

const form::Record<ListLinkDestsForm>& form_record(std::type_identity<ListLinkDestsForm>);
const form::Record<LinkDestReplacement>& form_record(std::type_identity<LinkDestReplacement>);
const form::Record<RewriteLinkDestsForm>& form_record(std::type_identity<RewriteLinkDestsForm>);

}  // namespace vnkn_serve::md::qomx_links

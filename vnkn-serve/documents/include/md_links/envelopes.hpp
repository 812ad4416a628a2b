#pragma once
// The success envelopes of the link-destination routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "md_links/records.hpp"

namespace vnkn_serve::httpd {

using OkListLinkDests = Ok<"OkListLinkDests", md::qomx_links::ListLinkDestsOut>;
using OkRewriteLinkDests = Ok<"OkRewriteLinkDests", md::qomx_links::RewriteLinkDestsOut>;

}  // namespace vnkn_serve::httpd

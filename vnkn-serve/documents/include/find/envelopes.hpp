#pragma once
// The success envelopes of the search routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::httpd {

using OkFind = Ok<"OkFind", find::FindOut>;
using OkReplace = Ok<"OkReplace", find::ReplaceOut>;
using OkPreview = Ok<"OkPreview", find::PreviewOut>;

}  // namespace vnkn_serve::httpd

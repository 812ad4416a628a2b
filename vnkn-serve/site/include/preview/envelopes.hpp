#pragma once
// The success envelopes of the preview routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "preview/records.hpp"

namespace vnkn_serve::httpd {

using OkPreviewStart = Ok<"OkPreviewStart", preview::PreviewStartOut>;
using OkPreviewExport = Ok<"OkPreviewExport", preview::PreviewExportOut>;

}  // namespace vnkn_serve::httpd

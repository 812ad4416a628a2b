#pragma once
// The success envelopes of the PDF export routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "pdf/records.hpp"

namespace vnkn_serve::httpd {

using OkPdfRender = Ok<"OkPdfRender", pdf::PdfRenderOut>;

}  // namespace vnkn_serve::httpd

#pragma once
// The PDF export of a note into the export cache: the file name from the note's path, the page
// options checked before anything is typeset, the answer paths relative to the work-dir or the
// given cache root.

#include <expected>
#include <string>

#include "pdf/export_paths.hpp"
#include "pdf/forms.hpp"
#include "pdf/records.hpp"

namespace vantle_typst::engine {
class Engine;
}

namespace vnkn_serve::pdf {

std::expected<PdfRenderOut, PdfError> render_pdf(PdfRenderForm form, vantle_typst::engine::Engine& engine);

}  // namespace vnkn_serve::pdf

#pragma once
// The DOCX export of a note into the export cache: the file name from the note's path, the
// formulas through the typesetting worker, the answer path relative to the work-dir or the
// given cache root.

#include <expected>
#include <string>

#include "docx/forms.hpp"
#include "docx/records.hpp"
#include "pdf/export_paths.hpp"

namespace vantle_typst::engine {
class Engine;
}

namespace vnkn_serve::docx {

// Codes "work_dir", "io", "render" and "path", as the PDF export answers them.
using DocxError = pdf::PdfError;

std::expected<DocxRenderOut, DocxError> render_docx(const DocxRenderForm& form, vantle_typst::engine::Engine& formulas);

}  // namespace vnkn_serve::docx

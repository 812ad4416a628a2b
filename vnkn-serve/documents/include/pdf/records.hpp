#pragma once
// The answer of the PDF export route.

#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::pdf {

// Paths relative to the export's base folder, "/" separated.
struct PdfRenderOut {
    std::string pdf_path;
    // The Typst source written beside the PDF; null when none was written.
    std::optional<std::string> typ_path;
};

const base::json::form::Record<PdfRenderOut>& form_record(std::type_identity<PdfRenderOut>);

}  // namespace vnkn_serve::pdf

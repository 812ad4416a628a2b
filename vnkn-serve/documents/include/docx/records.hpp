#pragma once
// The answer of the DOCX export route.

#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::docx {

// The path relative to the export's base folder, "/" separated.
struct DocxRenderOut {
    std::string docx_path;
};

const base::json::form::Record<DocxRenderOut>& form_record(std::type_identity<DocxRenderOut>);

}  // namespace vnkn_serve::docx

#pragma once
// Exports a note and reads the package back.

#include <string_view>

#include "support/docx_package.hpp"
#include "vantle_docx/walk.hpp"

namespace docx_test {

Package export_note(std::string_view markdown, const vantle_docx::ast_prepare::DocxExportOptions& options = {},
                    vantle_docx::math::FormulaBatchRenderer renderer = {});

}  // namespace docx_test

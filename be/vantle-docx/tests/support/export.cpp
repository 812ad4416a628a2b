#include "support/export.hpp"

#include <gtest/gtest.h>

namespace docx_test {

Package export_note(std::string_view markdown, const vantle_docx::ast_prepare::DocxExportOptions& options,
                    vantle_docx::math::FormulaBatchRenderer renderer) {
    auto bytes = vantle_docx::render_markdown_to_docx(markdown, options, std::move(renderer));
    if (!bytes) {
        ADD_FAILURE() << bytes.error().display_chain();
        return {};
    }
    return read_package(*bytes);
}

}  // namespace docx_test

#pragma once
// Fixtures of the document export routes: the stand-in typesetting package, and the text of the
// documents they write.

#include <filesystem>
#include <string>

#include "base/proc/proc.hpp"
#include "support/docx_package.hpp"
#include "support/mitex_package.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// The text of a PDF file; empty when it is no PDF.
inline std::string pdf_text(const std::filesystem::path& pdf) {
    auto r = base::proc::run({.argv = {"pdftotext", pdf.string(), "-"}});
    return r && r->success() ? r->out : std::string();
}

// The text of a DOCX file's body.
inline std::string docx_text(const std::filesystem::path& docx) {
    auto package = docx_test::read_package(TempDir::slurp(docx));
    return docx_test::text_of(package.xml("word/document.xml")->document_element());
}

}  // namespace test_support

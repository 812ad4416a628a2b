#pragma once
// Fixtures of the document export routes: a stand-in typesetting package, and the text of the
// documents they write.

#include <filesystem>
#include <string>

#include "base/proc/proc.hpp"
#include "support/docx_package.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// A stand-in mitex package in the package cache below `cache` (a folder of `dir`), so no export
// downloads it; its scope adds nothing to the engine's own math.
inline void write_mitex_package(const TempDir& dir, const std::string& cache) {
    const std::string package = cache + "/typst-packages/preview/mitex-0.2.7/";
    dir.write(package + "typst.toml",
              "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\n"
              "authors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n");
    dir.write(package + "lib.typ", "#let mitex-scope = (:)\n");
}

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

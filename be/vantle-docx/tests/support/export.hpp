#pragma once
// Exports a note and reads the package back; formulas go to one typesetting worker shared by the
// whole test program.

#include <filesystem>
#include <string_view>

#include "support/docx_package.hpp"
#include "vantle_docx/walk.hpp"
#include "vantle_typst/engine.hpp"

namespace docx_test {

vantle_typst::engine::Engine& shared_engine();

// Why the worker cannot run here; none when it can.
const std::optional<std::string>& engine_unavailable();

// A stand-in for the mitex package in a formula cache folder: its scope adds nothing to Typst's
// own math, so formulas render without a download.
void write_fixture_mitex(const std::filesystem::path& cache);

Package export_note(std::string_view markdown, const vantle_docx::ast_prepare::DocxExportOptions& options = {});

}  // namespace docx_test

#pragma once
// Diagnostics of failed compilations and exports: our printed form in the error log, and the
// error whose text joins the messages.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::diag {

// The message without the hints the compiler glues on (", hints: …").
std::string message_only(std::string_view message);

// Each diagnostic as "error: {message}", its place "--> {path}:{line}:{column}" and the source
// line with the range marked, when the source of that file is known (`sources`: path to text).
std::string print_diagnostics(const std::vector<engine::Diagnostic>& diagnostics,
                              const std::map<std::string, std::string>& sources);

// Logs the printed diagnostics and, with a side file, "Generated Typst source: {}" (error level,
// target vantle_typst::diag); answers "Typst compilation error: A; B".
base::Error typst_compile_error(const std::vector<engine::Diagnostic>& diagnostics,
                                const std::map<std::string, std::string>& sources,
                                const std::optional<std::filesystem::path>& typ_path);

// Logs and answers "PDF export failed: A; B".
base::Error typst_pdf_export_error(const std::vector<std::string>& messages);

}  // namespace vantle_typst::diag

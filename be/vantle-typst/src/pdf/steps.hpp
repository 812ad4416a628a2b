#pragma once
// The two halves of compiling an export: the engine's outcome in the export world, then the PDF
// with our creator entries or the compilation error.

#include "vantle_typst/pdf.hpp"

namespace vantle_typst::pdf::detail {

// The mitex package is fetched into the cache folder when missing ("mitex package: …").
base::Result<engine::CompileOutcome> compile_in_export_world(engine::Engine& engine, const std::string& source,
                                                             const std::filesystem::path& cache_dir,
                                                             const std::optional<std::filesystem::path>& work_dir,
                                                             const options::PdfRenderOptions& options,
                                                             images::ImageExtensions image_exts,
                                                             const packages::RegistrySettings& registry);

// A failed compilation gives "Typst compilation error: …" and logs the diagnostics (and
// `typ_path`, the side file, when given).
base::Result<std::string> pdf_of(base::Result<engine::CompileOutcome> outcome, const std::string& source,
                                 const std::optional<std::filesystem::path>& typ_path);

}  // namespace vantle_typst::pdf::detail

#pragma once
// PDF export: a complete Typst source compiled in the document world of an export.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/options.hpp"
#include "vantle_typst/packages.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace vantle_typst::pdf {

// The PDF of `source` with our creator entries. The mitex package is fetched into the cache
// folder when missing ("mitex package: …"); a failed compilation gives "Typst compilation error:
// …" and logs the diagnostics (and `typ_path`, the side file, when given).
base::Result<std::string> compile_markdown_typst_to_pdf(engine::Engine& engine, const std::string& source,
                                                        const std::filesystem::path& cache_dir,
                                                        const std::optional<std::filesystem::path>& work_dir,
                                                        const options::PdfRenderOptions& options,
                                                        images::ImageExtensions image_exts,
                                                        const std::optional<std::filesystem::path>& typ_path,
                                                        const packages::RegistrySettings& registry = {});

}  // namespace vantle_typst::pdf

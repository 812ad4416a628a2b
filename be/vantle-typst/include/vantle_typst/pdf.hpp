#pragma once
// PDF export: a note converted to Typst, its remote images fetched, compiled in the document
// world of the export and written.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/options.hpp"
#include "vantle_typst/packages.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace vantle_typst::render {

struct PdfRenderOutput {
    std::string pdf_bytes;
    std::string typst_source;                       // formatted
    std::optional<std::filesystem::path> typ_path;  // the side file, when written
};

}  // namespace vantle_typst::render

namespace vantle_typst::pdf {

// Where an export fetches packages and remote images from.
struct Sources {
    packages::RegistrySettings registry{};
    images::PrefetchSettings prefetch{};
};

// The export of one note: a page error ends it before anything is created; the side file
// ("{stem}.typ", "output.typ" without a stem) is written before a failed compilation is reported
// and stays, and before the PDF; the side file and the PDF are replaced whole (temporary file and
// rename).
base::Result<render::PdfRenderOutput> render_markdown_file_to_pdf(engine::Engine& engine, std::string_view markdown,
                                                                  const std::filesystem::path& cache_dir,
                                                                  const std::filesystem::path& pdf_path,
                                                                  const std::optional<std::filesystem::path>& work_dir,
                                                                  const options::PdfRenderOptions& options,
                                                                  const Sources& sources = {});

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

/*
 * Compiles Typst source to PDF bytes in two steps that can also be called separately. The first
 * makes sure the mitex package is in the cache, builds a world from the source, folders, options
 * and image extensions, and runs the engine on it. The second turns the outcome into either a
 * finished PDF or an error. compile_markdown_typst_to_pdf chains the two.
 */
#include "formula/formula_text.hpp"
#include "pdf/steps.hpp"
#include "render/diag.hpp"
#include "render/pdf_creator.hpp"
#include "vantle_typst/world.hpp"

namespace vantle_typst::pdf {

base::Result<engine::CompileOutcome> detail::compile_in_export_world(
    engine::Engine& engine, const std::string& source, const std::filesystem::path& cache_dir,
    const std::optional<std::filesystem::path>& work_dir, const options::PdfRenderOptions& options,
    images::ImageExtensions image_exts, const packages::RegistrySettings& registry) {
    // This runs for every source, with or without formulas, so a failed download stops the export.
    // It has to come before the compile; with the package already cached it makes no request.
    if (auto got = packages::download_typst_package_if_missing(cache_dir, "preview", "mitex", formula::MITEX_VERSION,
                                                               registry);
        !got)
        return base::err::fail("mitex package: " + got.error().message());
    const auto world = world::ConfigurableWorld::for_pdf(cache_dir, work_dir, source, options, std::move(image_exts));
    return world.compile(engine);
}

base::Result<std::string> detail::pdf_of(base::Result<engine::CompileOutcome> outcome, const std::string& source,
                                         const std::optional<std::filesystem::path>& typ_path) {
    // There are two levels of failure: an error here means there is no outcome at all, while an
    // outcome with compiled unset carries the compiler's own messages, which are reported together
    // with the source.
    if (!outcome) return std::unexpected(outcome.error());
    if (!outcome->compiled)
        return std::unexpected(diag::typst_compile_error(outcome->errors, {{"main.typ", source}}, typ_path));
    // The PDF is moved out of the outcome, and a failure to set its creator is reported as an
    // export error.
    auto pdf = render::set_pdf_creator(std::move(outcome->pdf), render::PDF_CREATOR);
    if (!pdf) return std::unexpected(diag::typst_pdf_export_error({pdf.error().message()}));
    return pdf;
}

base::Result<std::string> compile_markdown_typst_to_pdf(engine::Engine& engine, const std::string& source,
                                                        const std::filesystem::path& cache_dir,
                                                        const std::optional<std::filesystem::path>& work_dir,
                                                        const options::PdfRenderOptions& options,
                                                        images::ImageExtensions image_exts,
                                                        const std::optional<std::filesystem::path>& typ_path,
                                                        const packages::RegistrySettings& registry) {
    return detail::pdf_of(
        detail::compile_in_export_world(engine, source, cache_dir, work_dir, options, std::move(image_exts), registry),
        source, typ_path);
}

}  // namespace vantle_typst::pdf

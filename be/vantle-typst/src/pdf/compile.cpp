#include "formula/formula_text.hpp"
#include "render/diag.hpp"
#include "render/pdf_creator.hpp"
#include "vantle_typst/pdf.hpp"
#include "vantle_typst/world.hpp"

namespace vantle_typst::pdf {

base::Result<std::string> compile_markdown_typst_to_pdf(engine::Engine& engine, const std::string& source,
                                                        const std::filesystem::path& cache_dir,
                                                        const std::optional<std::filesystem::path>& work_dir,
                                                        const options::PdfRenderOptions& options,
                                                        images::ImageExtensions image_exts,
                                                        const std::optional<std::filesystem::path>& typ_path,
                                                        const packages::RegistrySettings& registry) {
    if (auto got = packages::download_typst_package_if_missing(cache_dir, "preview", "mitex", formula::MITEX_VERSION,
                                                               registry);
        !got)
        return base::err::fail("mitex package: " + got.error().message());
    const auto world = world::ConfigurableWorld::for_pdf(cache_dir, work_dir, source, options, std::move(image_exts));
    auto out = world.compile(engine);
    if (!out) return std::unexpected(out.error());
    if (!out->compiled)
        return std::unexpected(diag::typst_compile_error(out->errors, {{"main.typ", source}}, typ_path));
    auto pdf = render::set_pdf_creator(std::move(out->pdf), render::PDF_CREATOR);
    if (!pdf) return std::unexpected(diag::typst_pdf_export_error({pdf.error().message()}));
    return pdf;
}

}  // namespace vantle_typst::pdf

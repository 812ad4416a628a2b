#include "base/log/log.hpp"
#include "markdown/unchecked.hpp"
#include "pdf/steps.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_typst/pdf.hpp"
#include "vantle_typst/typst_ast.hpp"

#include <fmt/format.h>

#include <future>

namespace vantle_typst::pdf {

namespace {

constexpr std::string_view LOG_TARGET = "vantle_typst::pdf";

base::Result<void> write_whole(const std::filesystem::path& path, std::string_view bytes) {
    if (const auto ec = vnkn_serve::fs::replace_file(path, bytes))
        return std::unexpected(base::Error(ec.message()).context("write " + path.string()));
    return {};
}

std::string optional_debug(const std::optional<std::filesystem::path>& path) {
    return path ? fmt::format("Some(\"{}\")", path->string()) : std::string("None");
}

}  // namespace

base::Result<render::PdfRenderOutput> render_markdown_file_to_pdf(engine::Engine& engine, std::string_view markdown,
                                                                  const std::filesystem::path& cache_dir,
                                                                  const std::filesystem::path& pdf_path,
                                                                  const std::optional<std::filesystem::path>& work_dir,
                                                                  const options::PdfRenderOptions& options,
                                                                  const Sources& sources) {
    if (auto page = options::resolve_page(options); !page)
        return base::err::fail(options::page_error_message(page.error()));
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);
    if (ec) return std::unexpected(base::Error(ec.message()).context("create cache_dir"));

    auto converted = markdown::detail::markdown_to_unchecked_typst(engine, markdown, options);
    if (!converted) return std::unexpected(converted.error());
    auto image_exts = images::prefetch_remote_images(cache_dir, converted->remote_images, sources.prefetch);
    base::log::info(LOG_TARGET, "pdf_img: compile start remote_urls={} remote_ext={} cache_dir={} work_dir={}",
                    converted->remote_images.size(), images::extensions_debug(image_exts), cache_dir.string(),
                    optional_debug(work_dir));

    // The compilation parses the formatted text as its check would, so the check runs only when
    // the compilation fails; a syntax error it finds still comes before anything is written.
    auto compiled = detail::compile_in_export_world(engine, converted->source, cache_dir, work_dir, options,
                                                    std::move(image_exts), sources.registry);
    if (!compiled || !compiled->compiled)
        if (auto valid = typst_ast::ensure_valid_typst_source(engine, converted->source); !valid)
            return std::unexpected(valid.error());

    // The side file is written while the PDF gets our creator entries, before a failed compilation
    // is logged with its path, and before the PDF; a failed write fails the export.
    std::optional<std::filesystem::path> typ_path;
    std::future<base::Result<void>> typ_written;
    if (options.write_typ) {
        typ_path = cache_dir / (options.stem.value_or("output") + ".typ");
        typ_written = std::async(std::launch::async, write_whole, *typ_path, std::string_view(converted->source));
    }
    const auto side_file_written = [&]() -> base::Result<void> {
        return typ_written.valid() ? typ_written.get() : base::Result<void>{};
    };
    if (!compiled || !compiled->compiled)
        if (auto written = side_file_written(); !written) return std::unexpected(written.error());
    auto pdf = detail::pdf_of(std::move(compiled), converted->source, typ_path);
    if (auto written = side_file_written(); !written) return std::unexpected(written.error());
    if (!pdf) return std::unexpected(pdf.error());
    if (auto written = write_whole(pdf_path, *pdf); !written) return std::unexpected(written.error());
    return render::PdfRenderOutput{std::move(*pdf), std::move(converted->source), std::move(typ_path)};
}

}  // namespace vantle_typst::pdf

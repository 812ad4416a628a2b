#include "base/log/log.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_typst/markdown.hpp"
#include "vantle_typst/pdf.hpp"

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

    auto converted = markdown::markdown_to_typst_ast_with_options(engine, markdown, options);
    if (!converted) return std::unexpected(converted.error());
    auto image_exts = images::prefetch_remote_images(cache_dir, converted->remote_images, sources.prefetch);
    base::log::info(LOG_TARGET, "pdf_img: compile start remote_urls={} remote_ext={} cache_dir={} work_dir={}",
                    converted->remote_images.size(), images::extensions_debug(image_exts), cache_dir.string(),
                    optional_debug(work_dir));

    // The side file is written while the engine compiles; the export waits for both, and a failed
    // write fails it as it would have before compiling.
    std::optional<std::filesystem::path> typ_path;
    std::future<base::Result<void>> typ_written;
    if (options.write_typ) {
        typ_path = cache_dir / (options.stem.value_or("output") + ".typ");
        typ_written = std::async(std::launch::async, write_whole, *typ_path, std::string_view(converted->source));
    }
    auto pdf = compile_markdown_typst_to_pdf(engine, converted->source, cache_dir, work_dir, options,
                                             std::move(image_exts), typ_path, sources.registry);
    if (typ_written.valid())
        if (auto written = typ_written.get(); !written) return std::unexpected(written.error());
    if (!pdf) return std::unexpected(pdf.error());
    if (auto written = write_whole(pdf_path, *pdf); !written) return std::unexpected(written.error());
    return render::PdfRenderOutput{std::move(*pdf), std::move(converted->source), std::move(typ_path)};
}

}  // namespace vantle_typst::pdf

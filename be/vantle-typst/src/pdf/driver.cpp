/*
 * Turns markdown text into a PDF file on disk, with the generated Typst source beside the cache
 * when the options ask for it. Control runs straight down: page check, cache folder, conversion,
 * image prefetch, compilation, PDF. The two file writes run on their own threads, each staged
 * first and committed later, so that a failure before the commit leaves the old file alone. Both
 * threads read strings owned by the export function, which must stay alive and unmoved until the
 * futures are done.
 */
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

// An unset error code counts as success, so the result of a commit can be passed straight in.
base::Result<void> written(const std::filesystem::path& path, std::error_code ec) {
    if (ec) return std::unexpected(base::Error(ec.message()).context("write " + path.string()));
    return {};
}

// The side file, written and flushed while the engine compiles; it replaces the old one only when
// the export gets that far.
class SideFile {
public:
    // The async call copies the path but only views `source`, so the caller's text has to outlive
    // the write. path_ must stay declared before staged_, whose initialiser reads it.
    SideFile(std::filesystem::path path, std::string_view source)
        : path_(std::move(path)),
          staged_(std::async(std::launch::async, vnkn_serve::fs::StagedFile::write, path_, source)) {}

    const std::filesystem::path& path() const { return path_; }

    // Waits for the background write, then commits it. The future yields its result once, so this
    // must not be called twice.
    base::Result<void> put_in_place() {
        auto staged = staged_.get();
        return written(path_, staged ? staged->commit() : staged.error());
    }

private:
    std::filesystem::path path_;
    std::future<std::expected<vnkn_serve::fs::StagedFile, std::error_code>> staged_;
};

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
    // Bad page options are refused before a folder is made or anything is converted.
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

    // Declared after `converted`, so on an early return it is destroyed first, and its future
    // waits for the write before the source text goes.
    std::optional<SideFile> side_file;
    if (options.write_typ) side_file.emplace(cache_dir / (options.stem.value_or("output") + ".typ"), converted->source);

    // The compilation parses the formatted text as its check would, so the check runs only when
    // the compilation fails; a syntax error it finds still comes before anything is written.
    auto compiled = detail::compile_in_export_world(engine, converted->source, cache_dir, work_dir, options,
                                                    std::move(image_exts), sources.registry);
    if (!compiled || !compiled->compiled)
        if (auto valid = typst_ast::ensure_valid_typst_source(engine, converted->source); !valid)
            return std::unexpected(valid.error());

    // The side file goes in place before a failed compilation is logged with its path, and before
    // the PDF, which is written and flushed meanwhile; a failed write fails the export.
    std::optional<std::filesystem::path> typ_path;
    if (side_file) typ_path = side_file->path();
    // Taken now because `compiled` is moved into pdf_of below. It also separates the two
    // put_in_place calls, so at most one of them runs.
    const bool compiled_ok = compiled && compiled->compiled;
    if (!compiled_ok && side_file)
        if (auto in_place = side_file->put_in_place(); !in_place) return std::unexpected(in_place.error());
    auto pdf = detail::pdf_of(std::move(compiled), converted->source, typ_path);
    // Declared after `pdf`, whose bytes the write views: if the side file fails, this future's
    // destructor waits before those bytes are freed.
    std::future<std::expected<vnkn_serve::fs::StagedFile, std::error_code>> pdf_staged;
    if (pdf)
        pdf_staged =
            std::async(std::launch::async, vnkn_serve::fs::StagedFile::write, pdf_path, std::string_view(*pdf));
    if (compiled_ok && side_file)
        if (auto in_place = side_file->put_in_place(); !in_place) return std::unexpected(in_place.error());
    if (!pdf) return std::unexpected(pdf.error());
    // The wait has to come before the bytes are moved into the answer.
    auto staged = pdf_staged.get();
    if (auto done = written(pdf_path, staged ? staged->commit() : staged.error()); !done)
        return std::unexpected(done.error());
    return render::PdfRenderOutput{std::move(*pdf), std::move(converted->source), std::move(typ_path)};
}

}  // namespace vantle_typst::pdf
